// Loading a module file at run time and calling its vornFunction with host arrays.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/vorn.h"

namespace sobol {

// A module file loaded into the process, with its vornFunction resolved. Unloads on destruction.
class LoadedModule {
  public:
    LoadedModule(LoadedModule&& other) noexcept;
    LoadedModule& operator=(LoadedModule&& other) noexcept;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

    // The resolved entry point; never null.
    VornFunction* entry() const { return entry_; }
    const std::string& path() const { return path_; }

  private:
    friend std::optional<LoadedModule> loadModule(const std::string& path, std::string& error);
    LoadedModule(void* handle, VornFunction* function, std::string file);

    void* handle_ = nullptr;
    VornFunction* entry_ = nullptr;
    std::string path_;
};

// Loads the module file at `path` and finds vornFunction in it by name. On failure gives
// nullopt and sets `error` to one line naming the path and the reason (the file cannot be
// loaded, or it has no vornFunction).
std::optional<LoadedModule> loadModule(const std::string& path, std::string& error);

// The bit-matrix module file beside the running program: bitmatrix.so or bitmatrix.dll.
std::string defaultModulePath();

// The outcome of one call of a bit-matrix module: either the matrix or the module's error report.
struct BitMatrix {
    bool ok = false;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::vector<double> values;  // column-major: element (i, j) at i + j * rows
    std::string errorIdentifier;
    std::string errorMessage;
};

// Builds a 1-by-N unsigned 64-bit input from `directions`, calls the module with one output
// slot and that input, and copies the result out of the host array (which it then destroys).
// A module error report fills errorIdentifier and errorMessage and leaves ok false.
BitMatrix callBitMatrix(const LoadedModule& module, std::span<const std::uint64_t> directions);

// Writes the matrix as rows of 0 and 1 separated by spaces, one line per row.
void writeBitMatrixRows(std::ostream& out, const BitMatrix& matrix);

}  // namespace sobol
