#!/usr/bin/python3
"""The coverage study of the replicates' intervals: integrands whose integrals are known in
closed form, over [0, 1]^d, and how often each interval holds them.

The five Genz families with closed-form integrals (oscillatory, product peak, Gaussian,
continuous, corner peak), each at d = 3 and d = 8 with fixed parameters, and an Asian call on
the geometric average of 16 monitoring dates (d = 16), whose price is Black and Scholes' with
the average's lognormal law. Each integrand knows its exact integral and the bounds of its
values (the least and the greatest value over the cube), which the Bernstein interval needs.

Run as a program, it integrates each with `sobol_points.integrate` at a fixed cost (R = 16
replicas of n = 2^10 points: abs_tol=inf, so the first step stops) over fixed seeds, for each
method of the table (an interval with a scramble; the last, the t interval over SciPy's own
engine, its replicas seeded from the children of one SeedSequence), and prints the fraction of
the nominal 95% intervals that hold the exact value and their mean width, per case and pooled.

usage: coverage_study.py [--runs 200] [--processes 4] [--log2-points 10] [--replicas 16]
"""

import argparse
import fractions
import math
import multiprocessing
import sys
import time
from typing import Callable, NamedTuple, Optional, Tuple

import numpy as np


class Integrand(NamedTuple):
    name: str
    d: int
    f: Callable[[np.ndarray], np.ndarray]  # (n, d) points -> n values
    exact: float
    bounds: Optional[Tuple[float, float]]  # the values' least and greatest, or None if unbounded


# How hard each family is: the sum of its a_j is this times d (Genz's parameters scale with the
# dimension in the same way), the a_j in proportion to weights drawn in [0.2, 1].
DIFFICULTY = {
    "oscillatory": 1.5,
    "product peak": 4.0,
    "gaussian": 1.5,
    "continuous": 2.0,
    "corner peak": 0.3,
}
FAMILIES = tuple(DIFFICULTY)


def parameters(family, d):
    """The a_j and u_j of a family in d dimensions, fixed by a seed of the family and d."""
    rng = np.random.default_rng([FAMILIES.index(family), d, 2024])
    weights = rng.uniform(0.2, 1.0, d)
    a = DIFFICULTY[family] * d * weights / weights.sum()
    u = rng.uniform(0.0, 1.0, d)
    return a, u


def _cosine_range(low, high):
    """The least and greatest of cos over [low, high]."""
    ends = (math.cos(low), math.cos(high))
    least, greatest = min(ends), max(ends)
    if math.floor(high / (2 * math.pi)) * 2 * math.pi >= low:
        greatest = 1.0
    if math.floor((high - math.pi) / (2 * math.pi)) * 2 * math.pi + math.pi >= low:
        least = -1.0
    return least, greatest


def _corner_peak_integral(a):
    """The integral of (1 + a.x)^-(d+1) over [0, 1]^d: 1 / (d! prod a) times the sum over the
    subsets v of (-1)^|v| / (1 + sum of a over v), in exact rational arithmetic (the 2^d terms
    cancel to a few digits in floating point)."""
    d = len(a)
    terms = [fractions.Fraction(float(value)) for value in a]
    total = fractions.Fraction(0)
    for subset in range(2**d):
        chosen = [terms[j] for j in range(d) if subset >> j & 1]
        total += (-1) ** len(chosen) / (1 + sum(chosen))
    return float(total / (math.factorial(d) * math.prod(terms)))


def genz(family, d):
    """The Genz integrand `family` in d dimensions, with its exact integral and bounds."""
    from scipy import special

    a, u = parameters(family, d)
    far = np.maximum(u, 1 - u)  # the greatest |x_j - u_j|
    name = f"{family} d={d}"
    if family == "oscillatory":
        # cos(2 pi u_1 + a.x): the real part of e^(i 2 pi u_1) prod (e^(i a_j) - 1) / (i a_j).
        phase = 2 * math.pi * u[0]
        exact = (np.exp(1j * phase) * np.prod((np.exp(1j * a) - 1) / (1j * a))).real
        return Integrand(name, d, lambda x: np.cos(phase + x @ a), float(exact),
                         _cosine_range(phase, phase + a.sum()))
    if family == "product peak":
        # prod 1 / (a_j^-2 + (x_j - u_j)^2): prod a_j (atan(a_j (1 - u_j)) + atan(a_j u_j)).
        exact = np.prod(a * (np.arctan(a * (1 - u)) + np.arctan(a * u)))
        return Integrand(name, d, lambda x: np.prod(1 / (a**-2 + (x - u) ** 2), axis=1),
                         float(exact), (float(np.prod(1 / (a**-2 + far**2))),
                                        float(np.prod(a**2))))
    if family == "gaussian":
        # exp(-sum a_j^2 (x_j - u_j)^2):
        # prod sqrt(pi) / (2 a_j) (erf(a_j (1 - u_j)) + erf(a_j u_j)).
        exact = np.prod(math.sqrt(math.pi) / (2 * a)
                        * (special.erf(a * (1 - u)) + special.erf(a * u)))
        return Integrand(name, d, lambda x: np.exp(-((x - u) ** 2) @ (a**2)), float(exact),
                         (float(np.exp(-(far**2) @ (a**2))), 1.0))
    if family == "continuous":
        # exp(-sum a_j |x_j - u_j|): prod (2 - e^(-a_j u_j) - e^(-a_j (1 - u_j))) / a_j.
        exact = np.prod((2 - np.exp(-a * u) - np.exp(-a * (1 - u))) / a)
        return Integrand(name, d, lambda x: np.exp(-np.abs(x - u) @ a), float(exact),
                         (float(np.exp(-far @ a)), 1.0))
    if family == "corner peak":
        return Integrand(name, d, lambda x: (1 + x @ a) ** -(d + 1.0), _corner_peak_integral(a),
                         (float((1 + a.sum()) ** -(d + 1.0)), 1.0))
    raise ValueError(f"unknown Genz family {family!r}")


def asian_payoff(dates=16, spot=100.0, strike=100.0, rate=0.05, volatility=0.2, maturity=1.0):
    """The discounted payoff max(G - K, 0) of a call on the geometric average G of the prices at
    the `dates` equally spaced dates up to `maturity`, as a function of the m = `dates` normal
    increments z of the Brownian path ((n, m) -> n values), its price, and ln G as a function of
    z.

    ln G = ln S_0 + (r - sigma^2 / 2) T (m + 1) / (2m) + sigma sqrt(dt) / m sum_i (m + 1 - i) z_i,
    normal with variance sigma^2 T (m + 1)(2m + 1) / (6 m^2); the price is Black and Scholes'
    for that lognormal law."""
    from scipy import special

    m = dates
    dt = maturity / m
    drift = math.log(spot) + (rate - volatility**2 / 2) * maturity * (m + 1) / (2 * m)
    weights = volatility * math.sqrt(dt) / m * np.arange(m, 0, -1, dtype=np.float64)
    discount = math.exp(-rate * maturity)

    def log_average(z):
        return drift + z @ weights

    def payoff(z):
        return discount * np.maximum(np.exp(log_average(z)) - strike, 0.0)

    spread = volatility * math.sqrt(maturity * (m + 1) * (2 * m + 1) / (6 * m**2))
    d1 = (drift - math.log(strike) + spread**2) / spread
    d2 = d1 - spread
    price = discount * (math.exp(drift + spread**2 / 2) * special.ndtr(d1)
                        - strike * special.ndtr(d2))
    return payoff, float(price), log_average


def asian_option(dates=16):
    """The Asian call of asian_payoff as an integrand over [0, 1]^dates: z_i the inverse normal
    of coordinate i."""
    from scipy import special

    payoff, price, _ = asian_payoff(dates)
    # A coordinate of 0 (which a randomized point reaches with probability about 2^-53) is the
    # least double above it.
    tiny = 2.0**-54

    def f(x):
        return payoff(special.ndtri(np.maximum(x, tiny)))

    return Integrand(f"asian geometric d={dates}", dates, f, price, None)


def integrands():
    """Every integrand of the study, in the order of its table."""
    cases = [genz(family, d) for d in (3, 8) for family in FAMILIES]
    cases.append(asian_option())
    return cases


# The methods of the table: (label, interval, scramble), scramble "scipy" for SciPy's engine.
METHODS = (
    ("t / owen", "t", "owen"),
    ("median / lms+shift", "median", "lms+shift"),
    ("bernstein / owen", "bernstein", "owen"),
    ("betting / owen", "betting", "owen"),
    ("t / scipy", "t", "scipy"),
)


def _interval(case, interval, scramble, seed, log2_points, replicas):
    """One run's interval (lo, hi)."""
    import sobol_points

    n = 2**log2_points
    if scramble == "scipy":
        from scipy.stats import qmc

        children = np.random.SeedSequence(seed).spawn(replicas)
        values = [np.mean(case.f(qmc.Sobol(case.d, seed=np.random.default_rng(child))
                                 .random_base2(log2_points))) for child in children]
        _, lo, hi = sobol_points.confidence_interval(values, interval)
        return lo, hi
    result = sobol_points.integrate(case.f, case.d, abs_tol=math.inf, replicas=replicas,
                                    n_init=n, n_max=n, scramble=scramble, seed=seed,
                                    interval=interval, bounds=case.bounds)
    return result.interval


def _study_case(task):
    """Coverage and mean width of every method on case `index`, over `runs` seeds."""
    index, runs, log2_points, replicas = task
    case = integrands()[index]
    row = {}
    for label, interval, scramble in METHODS:
        if interval in ("bernstein", "betting") and case.bounds is None:
            continue
        held, width = 0, 0.0
        for run in range(runs):
            # Seeds of the case and the run; the methods share them.
            seed = 1_000_003 * (index + 1) + run
            lo, hi = _interval(case, interval, scramble, seed, log2_points, replicas)
            held += lo <= case.exact <= hi
            width += hi - lo
        row[label] = (held / runs, width / runs)
    return case.name, row


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--log2-points", type=int, default=10)
    parser.add_argument("--replicas", type=int, default=16)
    args = parser.parse_args(argv)
    tasks = [(index, args.runs, args.log2_points, args.replicas)
             for index in range(len(integrands()))]
    start = time.perf_counter()
    with multiprocessing.Pool(min(args.processes, len(tasks))) as pool:
        rows = pool.map(_study_case, tasks, chunksize=1)
    elapsed = time.perf_counter() - start
    labels = [label for label, _, _ in METHODS]
    print(f"{args.runs} runs per case, {args.replicas} replicas of 2^{args.log2_points} points,"
          f" nominal 0.95: coverage (mean width); {elapsed:.0f} s on {args.processes} processes")
    print()
    print("| case | " + " | ".join(labels) + " |")
    print("|---" * (len(labels) + 1) + "|")
    for name, row in rows:
        cells = [f"{row[label][0]:.3f} ({row[label][1]:.2e})" if label in row else "-"
                 for label in labels]
        print(f"| {name} | " + " | ".join(cells) + " |")
    pooled = []
    for label in labels:
        cells = [row[label][0] for _, row in rows if label in row]
        pooled.append(f"{sum(cells) / len(cells):.3f}, least {min(cells):.3f}")
    print("| pooled | " + " | ".join(pooled) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
