// Matrices past the size from which the module writes its zero rows with streaming stores
// (12 MiB, N of 1255 and more): every position against the definition, with the host's poison
// on so that a position the fill skipped shows. Odd and even N put the columns on and off
// 64-byte boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/vorn.h"
#include "host/zel.h"
#include "tests/support/bit_matrix.hpp"
#include "tools/host/module_loader.hpp"

namespace {

TEST(StreamedFill, LargeMatricesMatchTheDefinitionEverywhere) {
    std::string error;
    const std::optional<sobol::LoadedModule> module =
        sobol::loadModule(sobol::defaultModulePath(), error);
    ASSERT_TRUE(module.has_value()) << error;
    zelSetPoison(1);
    std::mt19937_64 rng(2049);
    for (const std::uint64_t n : {2048U, 2049U, 2051U}) {
        SCOPED_TRACE("N " + std::to_string(n));
        const std::uint64_t dims[2] = {n, 1};
        ZelArray* input = zelNewArray(ZEL_UINT64, 2, dims);
        ASSERT_NE(input, nullptr);
        std::vector<std::uint64_t> directions(n);
        for (auto& v : directions) {
            v = rng();
        }
        std::memcpy(zelData(input), directions.data(), n * sizeof(std::uint64_t));
        const ZelArray* inputs[1] = {input};
        ZelArray* outputs[1] = {nullptr};
        module->entry()(1, outputs, 1, inputs);
        ASSERT_NE(outputs[0], nullptr);
        ASSERT_EQ(sobol_test::bitMatrixMismatch(zelData(outputs[0]), directions), "");
        zelDestroyArray(outputs[0]);
        zelDestroyArray(input);
    }
}

}  // namespace
