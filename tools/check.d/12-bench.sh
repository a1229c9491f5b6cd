# The benchmarks build (no check stage runs them whole) and start: the release build with the
# benchmarks asked for, then one short benchmark of each binary, so a benchmark that no longer
# compiles or crashes at start is found here rather than when somebody wants a figure.
set -euo pipefail
build=build/bench-check
cmake --preset release -B "$build" -DSOBOL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target sobol_bench sobol_quality_bench sobol_interlaced_study
# Debian builds its benchmark library in debug mode, which says so on every start ("***WARNING***
# Library was built as DEBUG. Timings may be affected."): the line is about that library, not
# ours, and a start times nothing, so it is dropped here.
start() {
    "$@" 2>&1 >/dev/null | { grep -v 'Library was built as DEBUG' || true; }
}
start "$build/bin/sobol_bench" --benchmark_filter='^memset/' --benchmark_min_time=0.01
start "$build/bin/sobol_quality_bench" --benchmark_filter='^memset' --benchmark_min_time=0.01
