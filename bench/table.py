#!/usr/bin/env python3
"""Runs the benchmark binary and prints one table: time per value and ratio to memset.

Every benchmark reports the bytes it writes per iteration; its ratio is its median time over the
median time of the memset of a non-zero byte over the same bytes in the same run (and likewise
for the memset of zeros, `memset0`, and for memcpy). A benchmark run on several threads
(`/threads:N` in its name) is paired with the memsets by as many threads.

A second table gives the ratios that compare a kernel with another in the same run: every strided
run to the run of leap 0 (same order, same shape), the command's one-thread writer to the
fill of the same block (writer/fillGrayOrder), the engine's LMS-scrambled runs to its plain run
of the same shape (engine/random/none), and Brownian paths to QuantLib's generator of the
same paths (paths/quantlib, in sobol_paths_bench).

Usage: bench/table.py [--bin PATH] [--repetitions N] [--min-time S] [--filter REGEX]
                      [--json FILE] [--from-json FILE]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# Where the builds of docs/development.md and docs/kernels.md put the binary, the first found
# being the default of --bin.
CANDIDATES = ["build/bench/bin/sobol_bench", "build/release/bin/sobol_bench"]


def default_bin():
    for candidate in CANDIDATES:
        path = os.path.join(ROOT, candidate)
        if os.path.exists(path):
            return path
    return None


def run(args):
    if args.bin is None:
        sys.exit("table.py: no benchmark binary at %s: build one with\n"
                 "    cmake --preset release -B build/bench -DSOBOL_BUILD_BENCH=ON && "
                 "cmake --build build/bench --target sobol_bench\n"
                 "or give its path with --bin" % " or ".join(CANDIDATES))
    if not os.path.exists(args.bin):
        sys.exit("table.py: --bin %s: no such file" % args.bin)
    out = args.json or "/tmp/sobol_bench.json"
    cmd = [args.bin, "--benchmark_out=" + out, "--benchmark_out_format=json",
           "--benchmark_repetitions=%d" % args.repetitions,
           "--benchmark_min_time=%g" % args.min_time]
    if args.filter:
        # The baselines always run, so that every ratio has its memset (and every strided run
        # and writer the kernel it is compared with) in the same run.
        cmd.append("--benchmark_filter=(%s)|^memset|^memcpy|^stridedRun/leap:0/"
                   "|^writer/fillGrayOrder|^engine/random/none" % args.filter)
    subprocess.run(cmd, check=True, stdout=sys.stderr)
    return out


def medians(report):
    """Median real time per iteration (ns) and the bytes counter, for each benchmark name."""
    times, sizes = {}, {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        times.setdefault(name, []).append(b["real_time"] * scale)
        sizes[name] = int(b["bytes"])
    return {name: (statistics.median(t), sizes[name], len(t)) for name, t in times.items()}


def shape(name):
    n = re.search(r"/n:(\d+)", name)
    d = re.search(r"/d:(\d+)", name)
    return (int(n.group(1)) if n else 0, int(d.group(1)) if d else 0)


def label(name):
    return re.sub(r"/(n|d):\d+|/real_time|/manual_time", "", name)


def key(name, size):
    """What pairs a benchmark with its baselines: the bytes written and the thread count."""
    threads = re.search(r"/threads:(\d+)", name)
    return (size, int(threads.group(1)) if threads else 1)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bin", default=default_bin(),
                   help="the benchmark binary (default: the first of %s)" % ", ".join(CANDIDATES))
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--min-time", type=float, default=0.2)
    p.add_argument("--filter", default="")
    p.add_argument("--json", default="", help="where to keep the raw JSON output")
    p.add_argument("--from-json", default="", help="print the table of an earlier run")
    args = p.parse_args()

    path = args.from_json or run(args)
    with open(path) as f:
        report = json.load(f)
    rows = medians(report)
    memset = {key(name, size): t for name, (t, size, _) in rows.items()
              if name.startswith("memset/")}
    memset0 = {key(name, size): t for name, (t, size, _) in rows.items()
               if name.startswith("memset0/")}
    memcpy = {key(name, size): t for name, (t, size, _) in rows.items()
              if name.startswith("memcpy/")}

    ctx = report.get("context", {})
    print("# %s, %s CPUs at %s MHz, %s repetitions, medians" %
          (ctx.get("host_name", "?"), ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"),
           max((r for _, _, r in rows.values()), default=0)))
    header = ("benchmark", "n", "d", "MiB", "ns/value", "x memset", "x memset0", "x memcpy")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for name in sorted(rows, key=lambda k: (label(k).startswith("mem") is False, label(k),
                                            -shape(k)[0] * shape(k)[1], shape(k))):
        t, size, _ = rows[name]
        n, d = shape(name)
        ratios = ["%.2f" % (t / base[key(name, size)]) if key(name, size) in base else "-"
                  for base in (memset, memset0, memcpy)]
        print("| %s | %d | %d | %.3g | %.3f | %s |" %
              (label(name), n, d, size / 2**20, t / (size / 8), " | ".join(ratios)))
    print_pairs(rows)


def pairs(rows):
    """(name, baseline name) for the in-run comparisons of one kernel with another."""
    for name in sorted(rows):
        m = re.match(r"stridedRun/leap:(\d+)/(gray:\d)/(.*)", name)
        if m and m.group(1) != "0":
            yield name, "stridedRun/leap:0/%s/%s" % (m.group(2), m.group(3))
        m = re.match(r"writer/(f64|u64)/threads:1/(.*)", name)
        if m:
            yield name, "writer/fillGrayOrder/%s" % m.group(2)
        m = re.match(r"paths/sobol/(.*)", name)
        if m:
            yield name, "paths/quantlib/%s" % m.group(1)
        m = re.match(r"engine/(random|made\+random)/(lms\+shift)/(.*)", name)
        if m:
            yield name, "engine/random/none/%s" % m.group(3)


def print_pairs(rows):
    found = [(name, base) for name, base in pairs(rows) if base in rows]
    if not found:
        return
    print()
    print("| benchmark | n | d | baseline | x baseline |")
    print("|---|---|---|---|---|")
    for name, base in found:
        n, d = shape(name)
        print("| %s | %d | %d | %s | %.2f |" %
              (label(name), n, d, label(base), rows[name][0] / rows[base][0]))


if __name__ == "__main__":
    main()
