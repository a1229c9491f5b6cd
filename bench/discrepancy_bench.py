#!/usr/bin/python3
"""Times sobol_points.discrepancy beside SciPy's qmc.discrepancy on the same sample, in this one
process, the runs interleaved: the median of --repetitions runs of each, nanoseconds per pair of
points and dimension (n^2 d of them), and the ratio of SciPy's time to ours at the same worker
count (1 and every core, or those of --workers). The baseline is SciPy's own run here.

    cmake --build build/release --target sobol_python
    PYTHONPATH=build/release/python bench/discrepancy_bench.py [--n 8192] [--d 10] [--workers 1]
"""

import argparse
import os
import statistics
import time
import warnings

from scipy.stats import qmc

from package_import import import_package


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, default=8192)
    parser.add_argument("--d", type=int, default=10)
    parser.add_argument("--method", default="CD")
    parser.add_argument("--repetitions", type=int, default=5)
    # The cores that this process may run on (as `taskset` leaves them), as the extension counts.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    parser.add_argument("--workers", type=int, nargs="+", default=[1, cores],
                        help="the worker counts to time (default: 1 and every core)")
    args = parser.parse_args()
    with warnings.catch_warnings():  # (a count that is not a power of two is timed too)
        warnings.simplefilter("ignore", UserWarning)
        sample = sobol_points.Sobol(args.d, seed=1).random(args.n)
    pairs = args.n * args.n * args.d
    print(f"n = {args.n}, d = {args.d}, method {args.method}; ns per pair and dimension")
    print(f"{'workers':>8} {'ours':>10} {'SciPy':>10} {'SciPy / ours':>13} {'relative gap':>13}")
    for workers in args.workers:
        times = {"ours": [], "scipy": []}
        values = {}
        for _ in range(args.repetitions):
            for name, function in (("ours", sobol_points.discrepancy),
                                   ("scipy", qmc.discrepancy)):
                start = time.perf_counter()
                values[name] = function(sample, method=args.method, workers=workers)
                times[name].append(time.perf_counter() - start)
        ours = statistics.median(times["ours"]) / pairs * 1e9
        scipy = statistics.median(times["scipy"]) / pairs * 1e9
        gap = abs(values["scipy"] / values["ours"] - 1)
        print(f"{workers:>8} {ours:>10.4f} {scipy:>10.4f} {scipy / ours:>13.2f} {gap:>13.2e}")


if __name__ == "__main__":
    sobol_points = import_package("discrepancy_bench.py")
    main()
