// sobol-host: loads a bit-matrix module by path, calls its vornFunction and prints the matrix.
//
//   sobol-host [--module PATH] [NUMBER...]
//
// With no numbers it prints the 32-by-32 generator matrices of Sobol dimensions 1 and 2. Given
// direction numbers (decimal or 0x hex) it prints their matrix.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "directions/internal/text_fields.hpp"
#include "tools/host/module_loader.hpp"

namespace {

constexpr unsigned kDefaultBits = 32;

void usage(std::ostream& out) {
    out << "usage: sobol-host [--module PATH] [NUMBER...]\n"
           "  Loads the bit-matrix module (default: the one beside this program), calls its\n"
           "  vornFunction and prints the matrix as rows of 0 and 1. With no numbers, prints\n"
           "  the 32-by-32 generator matrices of Sobol dimensions 1 and 2. NUMBERs are\n"
           "  direction numbers, decimal or 0x hex, below 2^64.\n";
}

// Dimension 1: 2^31, 2^30, ..., 1, whose matrix is the identity.
std::vector<std::uint64_t> dimensionOne() {
    std::vector<std::uint64_t> numbers;
    for (unsigned k = 1; k <= kDefaultBits; ++k) {
        numbers.push_back(std::uint64_t{1} << (kDefaultBits - k));
    }
    return numbers;
}

// Dimension 2, primitive polynomial x + 1: m_1 = 1, m_k = 2 m_(k-1) XOR m_(k-1), each m_k
// scaled to 32 bits as m_k << (32 - k).
std::vector<std::uint64_t> dimensionTwo() {
    std::vector<std::uint64_t> numbers;
    std::uint64_t m = 1;
    for (unsigned k = 1; k <= kDefaultBits; ++k) {
        if (k > 1) {
            m = (m << 1U) ^ m;
        }
        numbers.push_back(m << (kDefaultBits - k));
    }
    return numbers;
}

// The reason of the first failed write to standard output; 0 while none has failed.
int outputError = 0;

// Runs `write` on standard output. False once any write to it has failed: output is
// buffered, so a failure may show only in a later write or in the final flush.
template <class Write>
bool writeOut(Write write) {
    errno = 0;
    write(std::cout);
    if (std::cout) {
        return true;
    }
    if (outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
    return false;
}

bool printMatrix(const sobol::LoadedModule& module, const std::vector<std::uint64_t>& numbers) {
    const sobol::BitMatrix matrix = sobol::callBitMatrix(module, numbers);
    if (!matrix.ok) {
        std::cerr << "sobol-host: module error " << matrix.errorIdentifier << ": "
                  << matrix.errorMessage << '\n';
        return false;
    }
    return writeOut([&](std::ostream& out) { sobol::writeBitMatrixRows(out, matrix); });
}

int run(int argc, char** argv) {
    std::string modulePath;
    std::vector<std::uint64_t> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            return writeOut(usage) ? 0 : 1;
        }
        if (arg == "--module") {
            if (i + 1 == argc || *argv[i + 1] == '\0') {
                std::cerr << "sobol-host: --module needs a path\n";
                return 2;
            }
            modulePath = argv[++i];
            continue;
        }
        const auto number =
            sobol::internal::parseWholeNumber(arg, sobol::internal::NumberForm::kDecimalOrHex);
        if (number.outcome != sobol::internal::NumberOutcome::kOk) {
            std::cerr << "sobol-host: not a direction number below 2^64: "
                      << sobol::internal::quoteField(arg) << '\n';
            usage(std::cerr);
            return 2;
        }
        numbers.push_back(number.value);
    }
    if (modulePath.empty()) {
        modulePath = sobol::defaultModulePath();
    }

    std::string error;
    const auto module = sobol::loadModule(modulePath, error);
    if (!module) {
        std::cerr << "sobol-host: " << error << '\n';
        return 1;
    }

    if (!numbers.empty()) {
        return printMatrix(*module, numbers) ? 0 : 1;
    }
    const bool ok = writeOut([](std::ostream& out) {
                        out << "Sobol dimension 1, 32-by-32 generator matrix:\n";
                    }) &&
                    printMatrix(*module, dimensionOne()) && writeOut([](std::ostream& out) {
                        out << "\nSobol dimension 2, 32-by-32 generator matrix:\n";
                    }) &&
                    printMatrix(*module, dimensionTwo());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Nothing written may be lost unsaid: the final flush is a write too.
    if (!writeOut([](std::ostream& out) { out.flush(); })) {
        std::cerr << "sobol-host: writing to standard output failed: "
                  << std::generic_category().message(outputError) << '\n';
        return 1;
    }
    return status;
}
