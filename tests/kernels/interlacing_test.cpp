// Digit interlacing of blocks, on every instruction path, against the digit-by-digit definition.
#include "kernels/interlacing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using Words = std::vector<std::uint64_t>;

class Interlacing : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(Interlacing);

TEST_P(Interlacing, MatchesTheDigitDefinitionForEveryOrder) {
    std::mt19937_64 random(7);
    const std::uint64_t n = 37;
    const std::uint64_t dims = 3;
    for (std::uint64_t order = 1; order <= sobol::kMaxInterlaceOrder; ++order) {
        Words in(n * dims * order);
        for (auto& v : in) {
            v = random();
        }
        in[0] = ~std::uint64_t{0};  // every digit of a point set, and none
        in[1] = 0;
        Words out(n * dims + 1, 0x5A5A5A5A5A5A5A5AULL);  // the element past the end stays
        sobol::interlaceDigits(n, dims, order, in.data(), out.data());
        for (std::uint64_t j = 0; j < dims; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                std::uint64_t inputs[sobol::kMaxInterlaceOrder];
                for (std::uint64_t a = 0; a < order; ++a) {
                    inputs[a] = in[i + (order * j + a) * n];
                }
                ASSERT_EQ(out[i + j * n], sobol_test::interlacedDirect(inputs, order))
                    << "order " << order << " point " << i << " dimension " << j;
            }
        }
        EXPECT_EQ(out[n * dims], 0x5A5A5A5A5A5A5A5AULL);
        // No points or no dimensions: nothing is read or written.
        sobol::interlaceDigits(0, dims, order, nullptr, nullptr);
        sobol::interlaceDigits(n, 0, order, nullptr, nullptr);
    }
}

}  // namespace
