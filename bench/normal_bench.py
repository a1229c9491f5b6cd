#!/usr/bin/python3
"""Times sobol_points.ndtri beside SciPy's scipy.special.ndtri on the same array.

Both write into an existing array (out=) from the same 2^22 uniform doubles of (0, 1), on the
calling thread; the runs alternate, so that drifts in the machine's load fall on both, and each
figure is the median of --repetitions runs. Prints nanoseconds per value and SciPy's time over
ours (the issue asks for at least 4, 5 as the goal). Pin it to one core:

    taskset -c 2 env PYTHONPATH=build/bench/python /usr/bin/python3 bench/normal_bench.py
"""

import argparse
import statistics
import time

import numpy as np
import scipy.special

import sobol_points


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=1 << 22)
    parser.add_argument("--repetitions", type=int, default=21)
    args = parser.parse_args()

    rng = np.random.default_rng(2024)
    p = rng.random(args.count)
    p[p == 0] = 0.5
    out = np.empty_like(p)
    cases = {"sobol_points.ndtri": lambda: sobol_points.ndtri(p, out=out),
             "scipy.special.ndtri": lambda: scipy.special.ndtri(p, out=out)}
    times = {name: [] for name in cases}
    for _ in range(args.repetitions):
        for name, run in cases.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    ours, theirs = (statistics.median(times[name]) for name in cases)
    for name in cases:
        print(f"{name:22s} {statistics.median(times[name]) / args.count * 1e9:7.2f} ns per value")
    print(f"ratio (SciPy / ours)   {theirs / ours:7.2f}")


if __name__ == "__main__":
    main()
