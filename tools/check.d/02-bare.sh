# The main job on a machine with only CMake, a C++20 compiler and Ninja: the README's first
# command, in a build folder of its own, with every optional package hidden from CMake. The
# configure must skip each optional part in one line and warn of nothing; the command must print
# the points. A part asked for by name must then stop the configure.
set -euo pipefail
build=build/bare
hidden=()
for package in pybind11 MPI GTest benchmark; do
    hidden+=("-DCMAKE_DISABLE_FIND_PACKAGE_$package=TRUE")
done
rm -rf "$build"

log=$(cmake --preset release -B "$build" "${hidden[@]}" 2>&1) || { echo "$log"; exit 1; }
if grep -q -i 'warning' <<<"$log"; then
    echo "$log"
    echo "bare: the configure warned"
    exit 1
fi
skipped=$(grep -c '^-- sobol: skipping ' <<<"$log" || true)
grep '^-- sobol: skipping ' <<<"$log"
# The tests, the benchmarks, the Python package and the MPI example.
if ((skipped != 4)); then
    echo "bare: $skipped parts skipped, not 4"
    exit 1
fi

cmake --build "$build" --target sobol
points=$("$build/bin/sobol" points)
echo "$points"
# The embedded default: 8 points of 3 dimensions, point 0 at the origin, and in each dimension
# the 8 values k/8 once each (the first 2^m points of a Sobol dimension fill its 2^m cells).
awk -F, '
    NF != 3 { bad = 1 }
    NR == 1 && ($1 != 0 || $2 != 0 || $3 != 0) { bad = 1 }
    { for (k = 1; k <= NF; ++k) { cell = $k * 8; if (cell != int(cell) || cell < 0 || cell > 7) bad = 1; seen[k, cell]++ } }
    END {
        for (k = 1; k <= 3; ++k) for (c = 0; c < 8; ++c) if (seen[k, c] != 1) bad = 1
        if (NR != 8 || bad) { print "bare: not the first 8 points of 3 Sobol dimensions"; exit 1 }
    }' <<<"$points"
# The rest of the build needs nothing more either.
cmake --build "$build"

# Each part asked for by name fails loudly, naming what is missing.
for part in TESTS:GoogleTest BENCH:Benchmark PYTHON:pybind11 EXAMPLES:MPI; do
    option=SOBOL_BUILD_${part%%:*}
    if log=$(cmake --preset release -B "$build-$option" "${hidden[@]}" "-D$option=ON" 2>&1); then
        echo "bare: -D$option=ON configured without ${part#*:}"
        exit 1
    fi
    grep -q "${part#*:}" <<<"$log" || { echo "$log"; echo "bare: $option=ON fails without naming ${part#*:}"; exit 1; }
    rm -rf "$build-$option"
done
echo "bare: the main job builds and runs; each optional part asked for stops the configure"
