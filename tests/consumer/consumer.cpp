// Uses the installed headers and libraries: real Sobol points from the embedded direction
// numbers, an interval of replicates, normals and a Brownian path, and an array of the host layer.
// Exits 0 when everything is as published.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

// The installed spelling; vorn.h includes zel.h as the source tree spells it.
#include <sobol/host/vorn.h>
#include <sobol/directions/direction_numbers.hpp>
#include <sobol/estimators/intervals.hpp>
#include <sobol/kernels/normal_quantile.hpp>
#include <sobol/kernels/point_kernels.hpp>
#include <sobol/paths/brownian_bridge.hpp>

int main() {
    int failures = 0;
    auto expect = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "sobol_consumer: %s\n", what);
            ++failures;
        }
    };

    // The first four points of two dimensions in Gray-code order.
    const auto& numbers = sobol::DirectionNumbers::embedded();
    expect(numbers.dimensionCount() == 21201, "the embedded set has 21201 dimensions");
    const std::vector<std::uint64_t> table = numbers.table(2, sobol::kMaxLevels);
    std::vector<std::uint64_t> block(4 * 2, 0);
    sobol::grayRun(0, 4, 2, table.data(), block.data());
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::uint64_t quarter = half >> 1;
    const std::vector<std::uint64_t> expected = {0, half, half | quarter, quarter,
                                                 0, half, quarter,        half | quarter};
    expect(block == expected, "points 0 to 3 are (0, 0), (.5, .5), (.75, .25), (.25, .75)");

    // The t interval of four replicates: 2.5 +- t_{0.975, 3} sqrt(5/3) / 2.
    const std::vector<double> replicates = {1, 2, 3, 4};
    const sobol::estimators::Interval interval =
        sobol::estimators::studentTInterval(replicates, 0.95);
    expect(std::fabs(interval.upper - 2.5 - 3.1824463052837084 * std::sqrt(5.0 / 3) / 2) < 1e-12,
           "the t interval of 1, 2, 3, 4 is 2.5 +- 2.054");

    // Normals and a Brownian path: the bridge over the times 1 and 4 from one normal.
    double p = 0.975;
    double z = 0.0;
    sobol::ndtri(&p, &z, 1);
    expect(std::fabs(z - 1.959963984540054) < 1e-15, "ndtri(0.975) is 1.95996...");
    const sobol::BrownianBridge bridge({1.0, 4.0});
    const double normals[2] = {z, 0.0};
    double path[2] = {0.0, 0.0};
    bridge.transform(normals, path, 1);
    expect(path[1] == 2.0 * z && path[0] == 0.5 * z, "the bridge sets W(4) = 2 z, W(1) = z / 2");

    // The host layer: a matrix and its element count.
    ZelArray* matrix = zelNewDoubleMatrix(2, 3, ZEL_REAL);
    expect(matrix != nullptr && zelElementCount(matrix) == 6, "zel makes a 2-by-3 matrix");
    zelDestroyArray(matrix);

#if defined(SOBOL_MODULE_FILE)
    expect(std::filesystem::exists(SOBOL_MODULE_FILE), "the module is installed");
#endif
    if (failures == 0) {
        std::printf("sobol_consumer: ok\n");
    }
    return failures == 0 ? 0 : 1;
}
