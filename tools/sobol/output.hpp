// Where a `sobol` run writes: standard output or the file of --output.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace sobol::cli {

class Options;
struct Console;

// Flushes `stream` and throws std::runtime_error "writing to <name> failed" if any write to it
// failed.
void checkWritten(std::ostream& stream, std::string_view name);

// The output stream of --output (opened for binary writing), or `console.out`.
class Output {
  public:
    Output(const Options& options, const Console& console);
    std::ostream& stream() { return *stream_; }
    // Flushes, and throws std::runtime_error naming the destination if any write failed.
    void finish();

  private:
    std::string name_;
    std::unique_ptr<std::ostream> file_;
    std::ostream* stream_;
};

}  // namespace sobol::cli
