#!/usr/bin/python3
"""The spread of an arithmetic Asian option's price over seeds, by path construction.

An arithmetic-average Asian call under Black-Scholes (S0 = K = 100, r = 5%, sigma = 20%, T = 1,
the average over 64 equal steps), priced from n = 2^12 paths of sobol_points.BrownianMotion with
its default engine (scrambled Sobol points of 64 dimensions), once for each of 32 seeds. Prints,
for each construction and for plain Monte Carlo (NumPy's normals) at the same n, the mean of the
32 prices and their standard deviation, and that spread over the bridge's. The bridge and PCA put
the paths' largest scales on the first dimensions, whose projections are the best, so their
spread is well below the standard construction's (Caflisch, Morokoff and Owen; Glasserman,
Monte Carlo Methods in Financial Engineering, 5.5). docs/paths.md shows this table, and the
figure that --svg writes (the spreads as bars on a log scale).

    PYTHONPATH=build/dev/python /usr/bin/python3 bench/asian_spread.py --svg docs/asian_spread.svg
"""

import argparse
import math
import statistics

import numpy as np

import sobol_points


def price(w, times, s0=100.0, strike=100.0, rate=0.05, sigma=0.2):
    """The discounted mean payoff over paths W of shape (n, steps)."""
    s = s0 * np.exp((rate - sigma ** 2 / 2) * times + sigma * w)
    return float(np.exp(-rate * times[-1]) * np.maximum(s.mean(axis=1) - strike, 0.0).mean())


def svg(spread, title):
    """The spreads as horizontal bars on a log scale, from 1e-4 to 1, as an SVG document."""
    width, left, bar, gap = 640, 120, 26, 12
    height = 70 + len(spread) * (bar + gap)
    scale = (width - left - 30) / 4.0  # four decades

    def x(value):
        return left + (math.log10(value) + 4) * scale

    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             'font-family="sans-serif" font-size="13">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<text x="{width / 2}" y="20" text-anchor="middle">{title}</text>']
    for decade in range(5):
        gx = left + decade * scale
        lines.append(f'<line x1="{gx}" y1="32" x2="{gx}" y2="{height - 28}" stroke="#ccc"/>')
        lines.append(f'<text x="{gx}" y="{height - 10}" text-anchor="middle">'
                     f'1e{decade - 4}</text>')
    for i, (name, value) in enumerate(spread.items()):
        y = 40 + i * (bar + gap)
        lines.append(f'<text x="{left - 8}" y="{y + bar * 0.7}" text-anchor="end">{name}</text>')
        lines.append(f'<rect x="{left}" y="{y}" width="{x(value) - left:.1f}" height="{bar}" '
                     'fill="#4477aa"/>')
        lines.append(f'<text x="{x(value) + 6:.1f}" y="{y + bar * 0.7}">{value:.2e}</text>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=int, default=64)
    parser.add_argument("--log2n", type=int, default=12)
    parser.add_argument("--seeds", type=int, default=32)
    parser.add_argument("--svg", help="write the figure of the spreads to this file")
    args = parser.parse_args()
    times = np.arange(1, args.steps + 1) / args.steps
    n = 1 << args.log2n
    prices = {}
    for construction in ("bridge", "pca", "standard"):
        prices[construction] = [
            price(sobol_points.BrownianMotion(times, construction=construction,
                                              seed=seed).random(n)[:, :, 0], times)
            for seed in range(args.seeds)]
    bridge = sobol_points.BrownianBridge(times)  # any construction: the normals are i.i.d.
    prices["Monte Carlo"] = [
        price(bridge.transform(np.random.default_rng(seed).standard_normal((n, args.steps))),
              times)
        for seed in range(args.seeds)]
    spread = {name: statistics.stdev(p) for name, p in prices.items()}
    print(f"arithmetic Asian call, {args.steps} steps, n = 2^{args.log2n}, {args.seeds} seeds")
    print("| construction | mean price | spread (std over seeds) | spread / bridge's |")
    print("|---|---|---|---|")
    for name, p in prices.items():
        print(f"| {name} | {statistics.mean(p):.5f} | {spread[name]:.2e} | "
              f"{spread[name] / spread['bridge']:.1f} |")
    if args.svg:
        with open(args.svg, "w", encoding="utf-8") as out:
            out.write(svg(spread, f"Asian call, {args.steps} steps, n = 2^{args.log2n}: spread "
                                  f"of the price over {args.seeds} seeds"))


if __name__ == "__main__":
    main()
