// The instruction-path seam: the paths on offer, the cap that the kernel tests set, and the
// routines that the cap selects.
#include <gtest/gtest.h>

#include <string>

#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace {

using sobol::internal::activeIsa;
using sobol::internal::activeRoutines;
using sobol::internal::capIsa;
using sobol::internal::Isa;
using sobol::internal::isaName;
using sobol::internal::supportedIsas;

TEST(Dispatch, PathsAscendFromScalarAndTheCapChoosesAmongThem) {
    const auto paths = supportedIsas();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), Isa::kScalar);
    EXPECT_EQ(activeIsa(), paths.back());  // uncapped: the widest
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
        EXPECT_EQ(activeRoutines().isa, path);  // the kernels call the capped path's routines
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
}

}  // namespace
