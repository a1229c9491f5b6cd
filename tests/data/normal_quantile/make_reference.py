#!/usr/bin/python3
"""Writes reference.txt: doubles p in (0, 1) and the correctly rounded quantile of the standard
normal at each, computed with mpmath (Debian's python3-mpmath) at 40 digits.

    /usr/bin/python3 tests/data/normal_quantile/make_reference.py

Each line is "p z" in C's hexadecimal notation, read by tests/kernels/normal_quantile_test.cpp.
The values: the edges (the subnormals' ends, the central region's bound and its neighbours,
1/4, 1/2 and its neighbours, the doubles just below 1), random values in every decade of the
lower tail down to 2^-1074 and of the upper tail up to 1 - 2^-53, and random values over (0, 1)
and near the central bound. The seed is fixed, so the file is the same on every run.
"""
import math
import pathlib
import random

from mpmath import mp, mpf

HERE = pathlib.Path(__file__).resolve().parent


def upper_tail_inverse(q):
    """x with Q(x) = q (Q the standard normal's upper tail), for 0 < q <= 1/2, at 40 digits."""
    with mp.workdps(60):
        if q == mpf(1) / 2:
            return mpf(0)
        log_q = mp.log(q)
        if q < mpf("0.1"):
            r = mp.sqrt(-2 * log_q)
            x = r - mp.log(4 * mp.pi * -log_q) / (2 * r)
        else:
            x = mp.sqrt(2) * mp.erfinv(1 - 2 * q)
        for _ in range(100):
            tail = mp.erfc(x / mp.sqrt(2)) / 2
            density = mp.exp(-x * x / 2) / mp.sqrt(2 * mp.pi)
            step = (mp.log(tail) - log_q) * tail / density
            x += step
            if abs(step) < abs(x) * mpf(10) ** -50:
                break
        return x


def quantile(p):
    """The double nearest the quantile at the double p in (0, 1)."""
    exact = mpf(p)
    if exact < mpf(1) / 2:
        return float(-upper_tail_inverse(exact))
    return float(upper_tail_inverse(1 - exact))


def values():
    rng = random.Random(20240528)
    out = []
    # The subnormals and the smallest normals.
    out += [math.ldexp(1, -1074), math.ldexp(3, -1074), math.ldexp(1, -1060),
            math.ldexp(1, -1022) - math.ldexp(1, -1074), math.ldexp(1, -1022),
            math.ldexp(1, -1022) + math.ldexp(1, -1074), math.ldexp(1, -1021)]
    out += [math.ldexp(rng.random() + 0.5, -rng.randint(1023, 1074)) for _ in range(40)]
    # Neighbours of the central bound |p - 1/2| = 0.425, of 1/4 and of 1/2, and 1/2 + 2^-k.
    for centre in (0.075, 0.925, 0.25, 0.5, 0.75):
        x = centre
        for _ in range(4):
            x = math.nextafter(x, 0)
        for _ in range(9):
            out.append(x)
            x = math.nextafter(x, 1)
    out += [0.5 + math.ldexp(1, -k) for k in range(2, 54)]
    out += [0.5 - math.ldexp(1, -k) for k in range(2, 55)]
    # The doubles just below 1, and 1 - 2^-k.
    x = 1.0
    for _ in range(16):
        x = math.nextafter(x, 0)
        out.append(x)
    out += [1 - math.ldexp(1, -k) for k in range(2, 54)]
    # Every decade of the lower tail, 6 values each, log-uniform within the decade.
    for decade in range(1, 324):
        for _ in range(6):
            p = 10.0 ** -(decade - rng.random())
            if p > 0:
                out.append(p)
    # Every decade of the upper tail, 1 - p with 1 - p in (10^-(k+1), 10^-k].
    for decade in range(1, 16):
        for _ in range(30):
            out.append(1 - 10.0 ** -(decade - rng.random()))
    # Over (0, 1), and near the central bound on both sides.
    out += [rng.random() for _ in range(1500)]
    out += [rng.uniform(0.06, 0.09) for _ in range(300)]
    out += [rng.uniform(0.91, 0.94) for _ in range(300)]
    return sorted(set(p for p in out if 0 < p < 1))


def main():
    lines = [f"{p.hex()} {quantile(p).hex()}" for p in values()]
    (HERE / "reference.txt").write_text("\n".join(lines) + "\n")
    print(f"wrote {len(lines)} values")


if __name__ == "__main__":
    main()
