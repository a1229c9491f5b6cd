#!/usr/bin/python3
"""Times the Python engine against the cost of a fresh array, beside SciPy's engine.

Every figure is measured in this one process, the runs of each comparison interleaved, as the
median of --repetitions runs: nanoseconds per value and the ratio to its baseline.

  floor      np.empty((n, d), order="F").fill(0.5): the least that any engine returning a fresh
             array pays (page faults and stores)
  fill       arr.fill(0.5) of an existing array: the baseline of random(n, out=arr)

Small draws (--small-only runs these alone) are timed per call, one engine of d = 8 drawing again
and again, against SciPy's engine of the same options in the same run: the ratio ours / SciPy,
with the parts of our call beside it (the array, the compiled fill into an existing array, the
checks of an `out=`) to show where its time goes.

Run with the interpreter that sees the package and NumPy (and SciPy, optional), for example
the package of a release build, its extension built first:

    cmake --build build/release --target sobol_python
    PYTHONPATH=build/release/python bench/python_bench.py
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

from package_import import import_package


def median_seconds(make, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        result = make()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def interleaved(cases, repetitions):
    """Median seconds of each case, the cases run in turn so that drifts in the machine's load
    fall on all of them."""
    times = {name: [] for name in cases}
    for _ in range(repetitions):
        for name, make in cases.items():
            start = time.perf_counter()
            result = make()
            times[name].append(time.perf_counter() - start)
            del result
    return {name: statistics.median(values) for name, values in times.items()}


def per_call(cases, repetitions, calls):
    """Median microseconds per call of each case (a callable that makes one call), each timed
    over `calls` calls in a row, the cases interleaved as in `interleaved`."""
    times = {name: [] for name in cases}
    for _ in range(repetitions):
        for name, call in cases.items():
            start = time.perf_counter()
            for _ in range(calls):
                call()
            times[name].append((time.perf_counter() - start) / calls * 1e6)
    return {name: statistics.median(values) for name, values in times.items()}


def small_draws(repetitions, use_scipy):
    """The cost of one small draw, ours beside SciPy's: per-call microseconds and ratios."""
    from sobol_points import _core
    qmc = None
    if use_scipy:
        try:
            from scipy.stats import qmc
        except ImportError:
            print("(SciPy is not installed: the small draws are timed alone)", file=sys.stderr)
    d, calls = 8, 2000
    print(f"small draws, d = {d}, lms+shift, microseconds per call ({calls} calls in a row,"
          f" median of {repetitions * 3})")
    print(f"{'call':14} {'ours':>7} {'threads=1':>9} {'SciPy':>7} {'ratio':>6} {'target':>7}"
          f"  result   {'array':>6} {'fill':>6} {'out=':>6} {'check':>6}")
    for n in (1, 16, 256):
        ours = sobol_points.Sobol(d, seed=1)
        one = sobol_points.Sobol(d, seed=1, threads=1)
        out = np.empty((n, d), order="F")
        source = one._generator
        check = sobol_points._arrays._check_out
        cases = {
            "ours": lambda: ours.random(n),
            "threads=1": lambda: one.random(n),
            "array": lambda: np.empty((n, d), order="F"),
            "fill": lambda: source.fill_run(0, out, _core.Output.half_open, 1),
            "out=": lambda: one.random(n, out=out),
            "check": lambda: check(out, np.float64, (n, d)),
        }
        if qmc is not None:
            theirs = qmc.Sobol(d, seed=1)
            cases["SciPy"] = lambda: theirs.random(n)
        t = per_call(cases, repetitions * 3, calls)
        for engine in (ours, one) + ((theirs,) if qmc is not None else ()):
            engine.reset()
        target = 0.5 if n == 1 else 1.0
        scipy_text, ratio_text, verdict = f"{'-':>7}", f"{'-':>6}", ""
        if qmc is not None:
            ratio = t["ours"] / t["SciPy"]
            scipy_text, ratio_text = f"{t['SciPy']:7.2f}", f"{ratio:6.2f}"
            verdict = "met" if ratio <= target else ("no slower" if ratio <= 1 else "missed")
        print(f"{f'random({n})':14} {t['ours']:7.2f} {t['threads=1']:9.2f} {scipy_text}"
              f" {ratio_text} {f'<= {target:g}':>7}  {verdict:8} {t['array']:6.2f}"
              f" {t['fill']:6.2f} {t['out=']:6.2f} {t['check']:6.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--log2-points", type=int, default=20, help="n = 2**this (default 20)")
    parser.add_argument("--dims", type=int, default=100)
    parser.add_argument("--no-scipy", action="store_true", help="leave SciPy's engine out")
    parser.add_argument("--small-only", action="store_true",
                        help="time the small draws alone (per call, beside SciPy)")
    args = parser.parse_args()
    small_draws(args.repetitions, not args.no_scipy)
    if args.small_only:
        return
    print()
    n, d, reps = 2**args.log2_points, args.dims, args.repetitions
    values = n * d

    def floor():
        a = np.empty((n, d), order="F")
        a.fill(0.5)
        return a

    def engine(**kwargs):
        return sobol_points.Sobol(d, threads=1, bits=kwargs.pop("bits", 64), seed=1, **kwargs)

    rows = []  # (figure, seconds, baseline name, baseline seconds, target ratio or None)

    cases = {
        "floor": floor,
        "random, unscrambled": lambda: engine(scramble=False).random(n),
        "raw, unscrambled": lambda: engine(scramble=False).raw(n),
        "random, lms+shift": lambda: engine(scramble=True).random(n),
        "random, owen": lambda: engine(scramble="owen").random(n),
    }
    t = interleaved(cases, reps)
    for name, target in [("random, unscrambled", 1.3), ("raw, unscrambled", 1.3),
                         ("random, lms+shift", 1.3), ("random, owen", 2.0)]:
        rows.append((f"{name} (1 thread)", t[name], "floor", t["floor"], target))

    out = np.empty((n, d), order="F")
    out.fill(0.0)  # the pages exist: both figures are stores only
    into = engine(scramble=False)
    t = interleaved({"fill": lambda: out.fill(0.5),
                     "random(out=)": lambda: into.reset().random(n, out=out)}, reps)
    rows.append(("random(n, out=arr), unscrambled", t["random(out=)"], "arr.fill()", t["fill"],
                 2.0))
    out = np.empty(0)  # (the block is freed before SciPy's runs)

    if not args.no_scipy:
        try:
            from scipy.stats import qmc
        except ImportError:
            print("(SciPy is not installed: its figures are left out)", file=sys.stderr)
        else:
            t = interleaved({
                "floor": floor,
                "scipy bits=64": lambda: qmc.Sobol(d, scramble=False, bits=64).random(n),
                "scipy scrambled": lambda: qmc.Sobol(d, seed=1).random(n),
                "ours bits=30": lambda: engine(scramble=True, bits=30).random(n),
            }, max(1, reps // 2))
            rows.append(("SciPy random, unscrambled, bits=64", t["scipy bits=64"], "floor",
                         t["floor"], None))
            rows.append(("SciPy random, scrambled, bits=30", t["scipy scrambled"], "floor",
                         t["floor"], None))
            rows.append(("random, lms+shift, bits=30 (1 thread)", t["ours bits=30"], "floor",
                         t["floor"], None))

    # All cores against one thread on a tall, narrow block, fresh arrays included.
    tall_n, tall_d = 2**24, 8

    def tall(threads, kind):
        e = sobol_points.Sobol(tall_d, scramble=False, bits=64, threads=threads)
        return e.random(tall_n) if kind == "random" else e.raw(tall_n)

    t = interleaved({"1 thread": lambda: tall(1, "random"),
                     "all cores": lambda: tall(None, "random")}, reps)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    rows.append((f"random 2^24 x 8, all {cores} cores vs 1 thread", t["all cores"],
                 "1 thread", t["1 thread"], 0.5))

    print(f"n = 2^{args.log2_points}, d = {d}, {reps} repetitions, medians")
    print(f"{'figure':50} {'ns/value':>9} {'baseline':>11} {'ns/value':>9} {'ratio':>7}"
          f" {'target':>7}  result")
    for name, seconds, base_name, base, target in rows:
        count = tall_n * tall_d if name.startswith("random 2^24") else values
        ratio = seconds / base
        verdict = "" if target is None else ("met" if ratio <= target else "missed")
        target_text = "" if target is None else f"<= {target:g}"
        if name.startswith("random 2^24"):  # the speed-up: at least 2x
            verdict = "met" if base / seconds >= 2 else "missed"
            target_text = "<= 0.5"
        print(f"{name:50} {seconds / count * 1e9:9.3f} {base_name:>11} {base / count * 1e9:9.3f}"
              f" {ratio:7.3f} {target_text:>7}  {verdict}")


if __name__ == "__main__":
    sobol_points = import_package("python_bench.py")
    main()
