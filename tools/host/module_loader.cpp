/*
 * Opens a shared library at run time, finds its entry point by name, calls that with a host array
 * and copies the result into plain vectors, with one branch for Windows and one for dlopen
 * systems. The path from defaultModulePath or the caller goes to loadModule, whose LoadedModule
 * owns the library handle and gives callBitMatrix the function to call. The entry pointer is
 * usable only while that object lives, since its destructor unloads the library. A BitMatrix holds
 * copies, so it can be printed after the module has gone. The host's error state is shared by all
 * calls, so callBitMatrix clears it before each one.
 */
#include "tools/host/module_loader.hpp"

#include <cstring>
#include <memory>
#include <ostream>
#include <utility>

#include "host/zel.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace sobol {

namespace {

#if defined(_WIN32)
constexpr const char* kModuleFile = "bitmatrix.dll";

std::string lastWindowsError() {
    // Read first, because the calls below can set the last error themselves.
    const DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as no arguments are passed for them. On failure the text stays null, which LocalFree
    // accepts, and the message is just the code.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 ? std::string(text, length) : std::string();
    LocalFree(text);
    // System messages end in a full stop and a line break; trimming them keeps the error on one
    // line with the code after it.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message + " (error " + std::to_string(code) + ")";
}
#else
constexpr const char* kModuleFile = "bitmatrix.so";

std::string lastDlError() {
    // dlerror gives null when no error is pending, and a std::string must not be built from null.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}
#endif

void unload(void* handle) {
    if (handle == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

LoadedModule::LoadedModule(void* handle, VornFunction* function, std::string file)
    : handle_(handle), entry_(function), path_(std::move(file)) {}

// Takes the handle and leaves null behind, so the destructor of the moved-from object unloads
// nothing and the library is released once.
LoadedModule::LoadedModule(LoadedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
      path_(std::move(other.path_)) {}

LoadedModule& LoadedModule::operator=(LoadedModule&& other) noexcept {
    // Without this test a self-move would unload the library and then keep nothing. Otherwise the
    // old library goes first, and entry pointers taken from it earlier become invalid.
    if (this != &other) {
        unload(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

LoadedModule::~LoadedModule() {
    unload(handle_);
}

std::optional<LoadedModule> loadModule(const std::string& path, std::string& error) {
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        error = "cannot load module " + path + ": " + lastWindowsError();
        return std::nullopt;
    }
    FARPROC symbol = GetProcAddress(handle, VORN_ENTRY_NAME);
    if (symbol == nullptr) {
        error = "module " + path + " has no " VORN_ENTRY_NAME;
        // No LoadedModule owns the handle yet, so this path has to release it by hand.
        FreeLibrary(handle);
        return std::nullopt;
    }
    // Through a generic function pointer type, which converts to any other without a warning.
    auto* entry = reinterpret_cast<VornFunction*>(reinterpret_cast<void (*)()>(symbol));
    return LoadedModule(handle, entry, path);
#else
    // A bare file name is a file in the working directory, not a library to search for.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves the module's undefined functions here, so a missing one is reported as a
    // load error instead of ending the process during a later call. RTLD_LOCAL keeps its symbols
    // out of the lookups of libraries loaded afterwards.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = "cannot load module " + path + ": " + lastDlError();
        return std::nullopt;
    }
    dlerror();
    void* symbol = dlsym(handle, VORN_ENTRY_NAME);
    if (symbol == nullptr) {
        error = "module " + path + " has no " VORN_ENTRY_NAME;
        dlclose(handle);
        return std::nullopt;
    }
    // dlsym gives an object pointer; copying its bytes avoids a direct cast to a function pointer,
    // which standard C++ supports only conditionally. The assertion keeps the copy within both
    // pointers.
    VornFunction* entry = nullptr;
    static_assert(sizeof entry == sizeof symbol);
    std::memcpy(&entry, &symbol, sizeof entry);
    return LoadedModule(handle, entry, path);
#endif
}

std::string defaultModulePath() {
    std::string self;
#if defined(_WIN32)
    char buffer[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    if (length != 0 && length < sizeof buffer) {
        self.assign(buffer, length);
    }
    const auto slash = self.find_last_of("\\/");
#else
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long path silently, so a completely filled buffer
    // counts as a failure. The path then stays empty and the bare module file name is returned
    // below.
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
        self.assign(buffer, static_cast<size_t>(length));
    }
    const auto slash = self.find_last_of('/');
#endif
    if (slash == std::string::npos) {
        return kModuleFile;
    }
    // The slash is kept: /opt/x/sobol-host has its last one at 6, so the first 7 characters,
    // /opt/x/, go before the file name.
    return self.substr(0, slash + 1) + kModuleFile;
}

BitMatrix callBitMatrix(const LoadedModule& module, std::span<const std::uint64_t> directions) {
    BitMatrix result;
    const std::uint64_t dims[2] = {1, directions.size()};
    ZelArray* input = zelNewArray(ZEL_UINT64, 2, dims);
    if (input == nullptr) {
        result.errorIdentifier = "host:noStorage";
        result.errorMessage = "cannot create the input array";
        return result;
    }
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes; the input is then 1-by-0.
    if (!directions.empty()) {
        std::memcpy(zelData(input), directions.data(), directions.size_bytes());
    }

    // Starts null so that a module which returns without filling the slot is caught below as bad
    // output.
    ZelArray* outputs[1] = {nullptr};
    const ZelArray* inputs[1] = {input};
    zelClearError();
    module.entry()(1, outputs, 1, inputs);
    zelDestroyArray(input);

    // Destroyed on every way out, one taken by std::bad_alloc from the copies below included.
    const std::unique_ptr<ZelArray, void (*)(ZelArray*)> owned(outputs[0], &zelDestroyArray);
    const ZelArray* output = owned.get();
    // A reported error wins over any output the module also left. Its texts are stored in the
    // result before zelClearError wipes the state.
    if (zelHasError() != 0) {
        result.errorIdentifier = zelErrorIdentifier();
        result.errorMessage = zelErrorMessage();
        zelClearError();
    } else if (output == nullptr || zelClassOf(output) != ZEL_DOUBLE ||
               zelDimensionCount(output) != 2) {
        result.errorIdentifier = "host:badOutput";
        result.errorMessage = "the module gave no double matrix in output 1";
    } else {
        result.ok = true;
        result.rows = zelDimension(output, 0);
        result.cols = zelDimension(output, 1);
        const auto* values = static_cast<const double*>(zelData(output));
        // Element order is kept as the host has it, column by column, which is what
        // writeBitMatrixRows indexes.
        result.values.assign(values, values + zelElementCount(output));
    }
    return result;
}

void writeBitMatrixRows(std::ostream& out, const BitMatrix& matrix) {
    std::string line;
    for (std::uint64_t i = 0; i < matrix.rows; ++i) {
        line.clear();
        for (std::uint64_t j = 0; j < matrix.cols; ++j) {
            // Walks along a row of column-major data: with 32 rows, element (1, 2) is at 1 + 2 *
            // 32 = 65.
            const double value = matrix.values[i + j * matrix.rows];
            if (j != 0) {
                line += ' ';
            }
            // The comparison is exact, so anything other than 0 or 1, NaN included, shows as a
            // question mark.
            line += value == 1.0 ? '1' : value == 0.0 ? '0' : '?';
        }
        line += '\n';
        out << line;
    }
}

}  // namespace sobol
