// The instruction-path seam: the paths on offer, the cap that the tests set, and the tables of
// routines through which the kernels and the libraries above them pick a path's routine.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernels/instruction_paths.hpp"
#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/store_policy.hpp"

namespace {

using sobol::activeIsa;
using sobol::capIsa;
using sobol::Isa;
using sobol::isaName;
using sobol::PathRoutines;
using sobol::supportedIsas;

TEST(Dispatch, PathsAscendFromScalarAndTheCapChoosesAmongThem) {
    const auto paths = supportedIsas();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), Isa::kScalar);
    EXPECT_EQ(activeIsa(), paths.back());  // uncapped: the widest
    EXPECT_EQ(paths.back(), sobol::internal::processor().widest);
#if defined(__x86_64__) || defined(_M_X64)
    ASSERT_GE(paths.size(), 2U);  // SSE2 is part of the x86-64 baseline
    EXPECT_EQ(paths[1], Isa::kSse2);
#endif
    for (std::size_t i = 1; i < paths.size(); ++i) {
        EXPECT_LT(static_cast<unsigned>(paths[i - 1]), static_cast<unsigned>(paths[i]));
    }
    for (const Isa path : paths) {
        SCOPED_TRACE(isaName(path));
        const Isa previous = capIsa(path);
        EXPECT_EQ(activeIsa(), path);
        EXPECT_EQ(capIsa(previous), path);
    }
    // A cap above what the machine has leaves the widest path.
    const Isa previous = capIsa(Isa::kWidest);
    EXPECT_EQ(activeIsa(), paths.back());
    capIsa(previous);
}

TEST(Dispatch, PathNames) {
    EXPECT_EQ(std::string(isaName(Isa::kScalar)), "scalar");
    EXPECT_EQ(std::string(isaName(Isa::kSse2)), "sse2");
    EXPECT_EQ(std::string(isaName(Isa::kAvx2)), "avx2");
    EXPECT_EQ(std::string(isaName(static_cast<Isa>(sobol::kIsaCount))), "unknown");
}

using Routine = int (*)() noexcept;
int scalarRoutine() noexcept {
    return 0;
}
int sse2Routine() noexcept {
    return 1;
}
int avx2Routine() noexcept {
    return 2;
}

// A null entry, or one left out at the end, is the nearest narrower path's routine; the active
// routine follows the cap.
TEST(Dispatch, TablesFallBackToTheNarrowerPathAndFollowTheCap) {
    constexpr PathRoutines<Routine> full = {scalarRoutine, sse2Routine, avx2Routine};
    constexpr PathRoutines<Routine> noSse2 = {scalarRoutine, nullptr, avx2Routine};
    constexpr PathRoutines<Routine> scalarOnly = {scalarRoutine};
    static_assert(full.on(Isa::kSse2) == sse2Routine);
    static_assert(noSse2.on(Isa::kSse2) == scalarRoutine);
    static_assert(noSse2.on(Isa::kAvx2) == avx2Routine);
    static_assert(scalarOnly.on(Isa::kWidest) == scalarRoutine);
    for (const Isa path : supportedIsas()) {
        SCOPED_TRACE(isaName(path));
        const Isa previous = capIsa(path);
        EXPECT_EQ(full.active()(), static_cast<int>(path));
        EXPECT_EQ(noSse2.active(), noSse2.on(path));
        EXPECT_EQ(scalarOnly.active()(), 0);
        capIsa(previous);
    }
}

// The streaming size from the processor's last-level cache: the measured 12 MiB where none is
// reported, the size of a cache up to the cap, the cap above; never smaller for a larger
// cache, and the process's size is the one for the cache that it reports.
TEST(StorePolicy, StreamingSizeFollowsTheLastLevelCache) {
    using sobol::internal::streamingBytesFor;
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        std::uint64_t cache;
        std::uint64_t streaming;
    } cases[] = {{0, 12 * kMiB},         {8 * kMiB, 8 * kMiB},   {31 * kMiB, 31 * kMiB},
                 {32 * kMiB, 32 * kMiB}, {36 * kMiB, 32 * kMiB}, {300 * kMiB, 32 * kMiB}};
    for (const auto& c : cases) {
        EXPECT_EQ(streamingBytesFor(c.cache), c.streaming) << c.cache;
    }
    for (std::uint64_t cache = kMiB; cache < 128 * kMiB; cache += kMiB) {
        EXPECT_LE(streamingBytesFor(cache), streamingBytesFor(cache + kMiB)) << cache;
    }
    EXPECT_EQ(sobol::streamingBytes(),
              streamingBytesFor(sobol::internal::processor().lastLevelCacheBytes));
    EXPECT_FALSE(sobol::streamsOutput(sobol::streamingBytes() - 8));
    EXPECT_TRUE(sobol::streamsOutput(sobol::streamingBytes()));
}

}  // namespace
