// sobol: write, plot and inspect Sobol points.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/sobol/output.hpp"
#include "tools/sobol/point_pipeline.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Points go out byte for byte: no CR before LF, nothing lost in binary formats.
    (void)_setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    // Standard output through a buffer that keeps the reason of a failed write.
    sobol::cli::DescriptorBuffer outBuffer(1);
    std::ostream out(&outBuffer);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const int status =
        sobol::cli::run(args, {out, std::cerr, sobol::cli::progressBarFits(1, 2),
                               sobol::cli::isTerminal(2), sobol::cli::isTerminal(1)});
    try {
        sobol::cli::checkWritten(out, "standard output");
    } catch (const std::exception& e) {
        if (status == 0) {
            std::cerr << "sobol: " << e.what() << '\n';
            return 1;
        }
    }
    return status;
}
