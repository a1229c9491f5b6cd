#!/usr/bin/python3
"""The overhead of `sobol_points.integrate` over the bare evaluations of its integrand.

For each integrand of the table (three of the coverage study's: a cheap one, a Gaussian peak, an
Asian call that takes an inverse normal of every coordinate), R = 16 replicas of n = 2^16 points
each: the time of f alone over the replicas' points drawn beforehand (the baseline, in the same
run), the time of a hand loop that spawns the replicas, draws their points and evaluates f, and
the time of integrate, at once (n_init = n_max = 2^16) and doubling from 2^10 to 2^16 as its rule
does. Each time is the least of --repeats runs; the overhead is integrate's time over the
baseline's, less 1. The points are the default Owen scramble's, and for the Asian call also
lms+shift's, which is about three times cheaper to make.

glibc gives the memory of a freed large array back to the system and faults it in again on the
next allocation of that size, which costs more than the points themselves for the cheap
integrands and depends on the order of the allocations, not on what is measured: the script
runs itself again with thresholds that keep freed memory mapped, so that every variant runs on
memory already mapped.

usage: integrate_overhead.py [--repeats 7] [--log2-points 16] [--replicas 16]
"""

import argparse
import math
import os
import sys
import time
import warnings

import numpy as np

import coverage_study
import sobol_points


def least_time(call, repeats):
    best = math.inf
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


# The thresholds (bytes) above which glibc maps a block of its own and trims the heap.
MALLOC_ENVIRONMENT = {"MALLOC_MMAP_THRESHOLD_": "1073741824",
                      "MALLOC_TRIM_THRESHOLD_": "4294967296"}


def main(argv=None):
    if any(os.environ.get(name) != value for name, value in MALLOC_ENVIRONMENT.items()):
        os.execve(sys.executable, [sys.executable, *sys.argv],
                  dict(os.environ, **MALLOC_ENVIRONMENT))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--log2-points", type=int, default=16)
    parser.add_argument("--replicas", type=int, default=16)
    args = parser.parse_args(argv)
    n, replicas = 2**args.log2_points, args.replicas
    asian = coverage_study.asian_option()
    cases = [(coverage_study.genz("continuous", 3), "owen"),
             (coverage_study.genz("gaussian", 8), "owen"), (asian, "owen"), (asian, "lms+shift")]
    print(f"{replicas} replicas of 2^{args.log2_points} points, least of {args.repeats} runs;"
          " overhead = time / f's time - 1")
    print()
    print("| integrand | scramble | f alone | hand loop | integrate, one step | integrate,"
          " doubling from 2^10 |")
    print("|---|---|---|---|---|---|")
    for case, scramble in cases:
        points = [child.random(n) for child in
                  sobol_points.Sobol(case.d, scramble=scramble, seed=1).spawn(replicas)]
        bare = least_time(lambda: [np.mean(case.f(x)) for x in points], args.repeats)

        def hand():
            children = sobol_points.Sobol(case.d, scramble=scramble, seed=1).spawn(replicas)
            return [np.mean(case.f(child.random(n))) for child in children]

        def once():
            return sobol_points.integrate(case.f, case.d, abs_tol=math.inf, n_init=n, n_max=n,
                                          replicas=replicas, scramble=scramble, seed=1)

        def doubling():
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                return sobol_points.integrate(case.f, case.d, abs_tol=0.0, n_init=2**10,
                                              n_max=n, replicas=replicas, scramble=scramble,
                                              seed=1)

        assert doubling().n == n
        cells = [f"{bare * 1e3:.1f} ms"]
        for call in (hand, once, doubling):
            spent = least_time(call, args.repeats)
            cells.append(f"{spent * 1e3:.1f} ms ({100 * (spent / bare - 1):+.1f}%)")
        print(f"| {case.name} | {scramble} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
