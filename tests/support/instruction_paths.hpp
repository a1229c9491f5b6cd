// Kernel tests that run once per instruction path this build and this processor support
// (scalar, SSE2, AVX2): a value-parametrised fixture that caps the process at its path for the
// test and lifts the cap after it. Use it as
//
//   class TiledPaths : public sobol_test::OnEveryPath {};
//   SOBOL_TEST_ON_EVERY_PATH(TiledPaths);
//   TEST_P(TiledPaths, ...) { ... }
//
// so that a fault in a path that the machine would not otherwise take (the scalar conversion on
// an AVX2 machine, say) fails in the same run as the others; the path shows in the test's name.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernels/internal/dispatch.hpp"

namespace sobol::internal {

// The path by name in test output.
inline void PrintTo(Isa isa, std::ostream* out) {
    *out << isaName(isa);
}

}  // namespace sobol::internal

namespace sobol_test {

class OnEveryPath : public ::testing::TestWithParam<sobol::internal::Isa> {
  protected:
    void SetUp() override { previous_ = sobol::internal::capIsa(GetParam()); }
    void TearDown() override { sobol::internal::capIsa(previous_); }

  private:
    sobol::internal::Isa previous_ = sobol::internal::Isa::kWidest;
};

inline std::string pathName(const ::testing::TestParamInfo<sobol::internal::Isa>& info) {
    return sobol::internal::isaName(info.param);
}

}  // namespace sobol_test

#define SOBOL_TEST_ON_EVERY_PATH(Suite)                                                    \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                 \
                             ::testing::ValuesIn(sobol::internal::supportedIsas().begin(), \
                                                 sobol::internal::supportedIsas().end()),  \
                             sobol_test::pathName)
