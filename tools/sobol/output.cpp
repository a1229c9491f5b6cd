#include "tools/sobol/output.hpp"

#include <fstream>
#include <stdexcept>

#include "tools/sobol/command.hpp"
#include "tools/sobol/options.hpp"

namespace sobol::cli {

void checkWritten(std::ostream& stream, std::string_view name) {
    stream.flush();
    if (!stream) {
        throw std::runtime_error("writing to " + std::string(name) + " failed");
    }
}

Output::Output(const Options& options, const Console& console) : stream_(&console.out) {
    const auto file = options.text("--output");
    if (!file || *file == "-") {
        name_ = "standard output";
        return;
    }
    name_ = std::string(*file);
    file_ = std::make_unique<std::ofstream>(name_, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        throw std::runtime_error(name_ + ": cannot be opened for writing");
    }
    stream_ = file_.get();
}

void Output::finish() {
    checkWritten(*stream_, name_);
}

}  // namespace sobol::cli
