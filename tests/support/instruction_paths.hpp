// Tests that run once per instruction path this build and this processor support (scalar,
// SSE2, AVX2; kernels/instruction_paths.hpp), for the kernels and for every library that picks
// its routines through the same table: a value-parametrised fixture that caps the process at its
// path for the test and lifts the cap after it. Use it as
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

#include "kernels/instruction_paths.hpp"
// The kernels' tests also spell the paths' names sobol::internal::..., as the kernels do.
#include "kernels/internal/dispatch.hpp"

namespace sobol {

// The path by name in test output.
inline void PrintTo(Isa isa, std::ostream* out) {
    *out << isaName(isa);
}

}  // namespace sobol

namespace sobol_test {

class OnEveryPath : public ::testing::TestWithParam<sobol::Isa> {
  protected:
    void SetUp() override { previous_ = sobol::capIsa(GetParam()); }
    void TearDown() override { sobol::capIsa(previous_); }

  private:
    sobol::Isa previous_ = sobol::Isa::kWidest;
};

inline std::string pathName(const ::testing::TestParamInfo<sobol::Isa>& info) {
    return sobol::isaName(info.param);
}

}  // namespace sobol_test

#define SOBOL_TEST_ON_EVERY_PATH(Suite)                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                              \
        Paths, Suite,                                                                      \
        ::testing::ValuesIn(sobol::supportedIsas().begin(), sobol::supportedIsas().end()), \
        sobol_test::pathName)
