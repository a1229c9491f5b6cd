// The unscrambled engine against QuantLib's SobolRsg with its JoeKuoD6 direction integers: the
// same set as the embedded one, in Gray-code order, with 32-bit integers. Its first draw is point
// 1 and skipTo(k) goes on from point k + 1; its values are ours of bits = 32, bit for bit (and
// ours of 53 bits, below 2^32 points, whose coordinates have 32 digits at most).
#include <gtest/gtest.h>

#include <ql/math/randomnumbers/sobolrsg.hpp>

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"

namespace {

TEST(EngineAndQuantLib, TheUnscrambledStreamIsSobolRsgOfJoeKuoD6) {
    // QuantLib's set has a polynomial for 21200 dimensions of the 21201 embedded.
    for (const std::uint64_t dims : {1U, 2U, 40U, 21200U}) {
        SCOPED_TRACE(dims);
        const std::uint64_t draws = dims > 1000 ? 16 : 4096;
        for (const unsigned bits : {32U, 53U}) {
            sobol::Engine engine({.dims = dims, .scramble = sobol::Scramble::kNone, .bits = bits});
            engine.fastForward(1);
            QuantLib::SobolRsg again(dims, 0, QuantLib::SobolRsg::JoeKuoD6);
            std::vector<double> point(dims);
            for (std::uint64_t i = 0; i < draws; ++i) {
                const std::vector<double>& theirs = again.nextSequence().value;
                engine.random(1, point.data());
                ASSERT_EQ(point, theirs) << "draw " << i << ", bits " << bits;
            }
        }
    }
    // skipTo(k), then the draws from point k + 1 on, up to the last of 32-bit indices.
    for (const std::uint64_t k : {std::uint64_t{1000}, (std::uint64_t{1} << 32U) - 5}) {
        QuantLib::SobolRsg rsg(8, 0, QuantLib::SobolRsg::JoeKuoD6);
        rsg.skipTo(static_cast<std::uint32_t>(k));
        sobol::Engine engine({.dims = 8, .scramble = sobol::Scramble::kNone, .bits = 32});
        engine.fastForward(k + 1);
        std::vector<double> point(8);
        for (int i = 0; i < 3; ++i) {
            engine.random(1, point.data());
            ASSERT_EQ(point, rsg.nextSequence().value) << k << " + " << i;
        }
    }
}

}  // namespace
