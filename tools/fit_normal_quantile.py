#!/usr/bin/python3
"""Fits the approximations of the inverse normal CDF and writes them as a C++ header.

    /usr/bin/python3 tools/fit_normal_quantile.py [OUTPUT]

(OUTPUT: kernels/internal/normal_quantile_coefficients.hpp unless given.)

Every function below is computed with mpmath (Debian's python3-mpmath) at 50 digits, fitted by a
rational function of near-minimax relative (or weighted) error, and the coefficients are written
rounded to doubles in hexadecimal. The kernel (kernels/internal/normal_quantile_math.hpp) uses
them as follows; the fitted function of each piece is named after the constant that holds it.

  central   |p - 1/2| <= L, q = p - 1/2, r = q^2, v = R - r (R = the double nearest L^2):
            z = q (C + r S(r)), S(r) = S(R) + v kCentral(v), kCentral a rational of degree (7, 7)
            for L = 0.425 (the paths without fused multiply-adds), kWideCentral of degree (8, 8)
            for L = 0.46 (those with them).
  slope     dz/dq = sqrt(2 pi) exp(z^2 / 2) as a cubic in r, for the low part of p - 1/2 where
            that difference is not exact (p < 1/4); it multiplies a number below 2^-55.
  start     the tails, t = min(p, 1 - p): x0 = kStart(sqrt(-2 log t)), a rational of degree (5, 4)
            within 3e-9 of the quantile; log t from kLog, a cubic in s^2 (s = (m - 1) / (m + 1),
            m the mantissa of t) good to 1e-11.
  mills     M(x) = Q(x) / phi(x), the Mills ratio, on [1.4375, 38.62] as M(1.4375) + v kMills(v),
            v = x - 1.4375, degree (8, 9), its error weighted by 1/x (what one Newton step from x
            makes of it).
  exp       exp(r) = 1 + r + r^2 kExp(r) on |r| <= 0.35, degree 10.

The fit: a linearised least-squares rational fit on a Chebyshev grid, reweighted by the error of
the last iterate (Lawson) and divided by its denominator (Sanathanan-Koerner); the best iterate
is kept and checked on a grid four times as fine. The script takes a few minutes.
"""
import pathlib
import shutil
import subprocess
import sys

from mpmath import mp, mpf

mp.dps = 50
ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "kernels" / "internal" / "normal_quantile_coefficients.hpp"


def upper_tail_inverse(q):
    """x with Q(x) = q, Q the upper tail of the standard normal, for 0 < q <= 1/2."""
    with mp.workdps(mp.dps + 20):
        q = mpf(q)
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
            step = (mp.log(tail) - log_q) * tail / density  # Newton on log Q(x) = log q
            x += step
            if abs(step) < abs(x) * mpf(10) ** (-mp.dps - 5):
                break
        return +x


def mills(x):
    return mp.erfc(x / mp.sqrt(2)) * mp.exp(x * x / 2) * mp.sqrt(mp.pi / 2)


def evaluate(coefficients, x):
    total = mpf(0)
    for c in reversed(coefficients):
        total = total * x + c
    return total


def solve_weighted(rows, values, weights):
    """The least-squares solution of rows . c = values, each row weighted, by normal equations
    (at 50 digits their conditioning costs nothing that the doubles keep)."""
    n = len(rows[0])
    normal = mp.matrix(n, n)
    right = mp.matrix(n, 1)
    for row, value, weight in zip(rows, values, weights):
        w2 = weight * weight
        for i in range(n):
            wi = row[i] * w2
            right[i] += wi * value
            for j in range(i, n):
                normal[i, j] += wi * row[j]
    for i in range(n):
        for j in range(i):
            normal[i, j] = normal[j, i]
    return mp.lu_solve(normal, right)


def fit(f, a, b, n, m, weight=None, points=150, iterations=40):
    """P / Q of degrees (n, m), Q(0) = 1, near-minimax in the error (P/Q - f) * weight(x)
    (relative error when no weight is given) on [a, b]. Returns (P, Q, error on the grid)."""
    a, b = mpf(a), mpf(b)
    grid = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (k + mpf(1) / 2) / points)
            for k in range(points)]
    values = [f(x) for x in grid]
    scale = [weight(x) if weight else 1 / abs(y) for x, y in zip(grid, values)]
    lawson = [mpf(1)] * points
    denominators = [mpf(1)] * points
    best = None
    for _ in range(iterations):
        rows = [[x ** i for i in range(n + 1)] + [-y * x ** j for j in range(1, m + 1)]
                for x, y in zip(grid, values)]
        weights = [lawson[k] * scale[k] / abs(denominators[k]) for k in range(points)]
        solution = solve_weighted(rows, values, weights)
        p = [solution[i] for i in range(n + 1)]
        q = [mpf(1)] + [solution[n + 1 + j] for j in range(m)]
        errors = []
        for k, (x, y) in enumerate(zip(grid, values)):
            denominators[k] = evaluate(q, x)
            errors.append((evaluate(p, x) / denominators[k] - y) * scale[k])
        worst = max(abs(e) for e in errors)
        if best is None or worst < best[0]:
            best = (worst, p, q)
        total = sum(lawson[k] * abs(errors[k]) for k in range(points))
        lawson = [lawson[k] * abs(errors[k]) / total * points for k in range(points)]
    return best[1], best[2], best[0]


def check(f, p, q, a, b, weight=None, points=600):
    """The largest weighted error of the doubles' P / Q (evaluated exactly) at the centres of a
    fine grid's cells."""
    a, b = mpf(a), mpf(b)
    p = [mpf(float(c)) for c in p]
    q = [mpf(float(c)) for c in q]
    worst = mpf(0)
    for k in range(points):
        x = a + (b - a) * (k + mpf(1) / 2) / points
        y = f(x)
        scale = weight(x) if weight else 1 / abs(y)
        worst = max(worst, abs((evaluate(p, x) / evaluate(q, x) - y) * scale))
    return worst


def hexfloat(x):
    return float(x).hex()


def split(x):
    """x as a double and the double nearest what is left."""
    high = float(x)
    return high, float(x - mpf(high))


def truncated(x, bits):
    """x with its mantissa cut to `bits` significant bits."""
    mantissa, exponent = mp.frexp(mpf(float(x)))
    return float(mp.floor(mantissa * 2 ** bits) / 2 ** bits * mpf(2) ** exponent)


# The central regions |p - 1/2| <= limit and the degrees of their rational functions: the
# narrower for the paths that round a multiply-add twice (scalar, SSE2), where the correction's
# share of z must stay smaller; the wider for the paths with fused multiply-adds, which leaves
# fewer values to the costlier tail formula.
CENTRAL_SETS = [("kCentral", "0.425", (7, 7)), ("kWideCentral", "0.46", (8, 8))]


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else OUTPUT
    c = mp.sqrt(2 * mp.pi)
    pieces = []
    constants = []

    # central: S(r) = (z / q - C) / r, with z the quantile of 1/2 + q (z > 0 for q > 0).
    def s_of_r(r):
        q = mp.sqrt(r)
        return (upper_tail_inverse(mpf(1) / 2 - q) / q - c) / r

    def central_piece(bound, s_bound):
        return lambda v: (s_of_r(bound - v) - s_bound) / v

    widest = mpf(0)
    for name, limit_text, degrees in CENTRAL_SETS:
        limit = mpf(limit_text)
        bound = mpf(float(limit ** 2))  # R, exactly the double of the kernel
        s_bound = s_of_r(bound)
        widest = max(widest, bound)
        pieces.append((name, central_piece(bound, s_bound), 0, bound, *degrees, None))
        constants += [
            (name + "Limit", float(limit), "|p - 1/2| up to this is central"),
            (name + "Bound", float(bound), "R: v = R - q^2"),
            (name + "AtBound", split(s_bound)[0], "S(R), high part"),
            (name + "AtBoundLow", split(s_bound)[1], "S(R), low part"),
        ]

    # slope: dz/dq on r in [1/16, R], where p - 1/2 may be inexact.
    def slope(r):
        z = upper_tail_inverse(mpf(1) / 2 - mp.sqrt(r))
        return c * mp.exp(z * z / 2)
    pieces.append(("kSlope", slope, mpf(1) / 16, widest, 3, 0, None))

    # start: x as a function of sqrt(-2 log t).
    def start(r):
        return upper_tail_inverse(mp.exp(-r * r / 2))
    pieces.append(("kStart", start, mpf("2.27"), mpf("38.62"), 5, 4, None))

    # log: log m = s (2 + s^2 A(s^2)).
    def log_rest(u):
        s = mp.sqrt(u)
        return (mp.log((1 + s) / (1 - s)) / s - 2) / u
    pieces.append(("kLog", log_rest, 0, mpf("0.0295"), 3, 0, None))

    # mills: M(x0 + v) = M(x0) + v R(v), the error of M weighted by 1/x.
    x0 = mpf("1.4375")  # a double, below every x of the tails
    m_x0 = mills(x0)

    def mills_rest(v):
        return (mills(x0 + v) - m_x0) / v
    pieces.append(("kMills", mills_rest, 0, mpf("38.62") - x0, 8, 9,
                   lambda v: 1 / (x0 + v)))

    # exp: exp(r) = 1 + r + r^2 E(r).
    def exp_rest(r):
        return (mp.exp(r) - 1 - r) / (r * r) if r != 0 else mpf(1) / 2
    pieces.append(("kExp", exp_rest, -mpf("0.35"), mpf("0.35"), 10, 0, None))

    lines = []
    for name, f, a, b, n, m, weight in pieces:
        p, q, _ = fit(f, a, b, n, m, weight)
        error = check(f, p, q, a, b, weight)
        kind = "weighted error" if weight else "relative error"
        print(f"{name}: degree ({n}, {m}), {kind} {mp.nstr(error, 3)}", flush=True)
        lines.append(f"// {kind} {mp.nstr(error, 3)} on the fitted interval")
        lines.append(f"inline constexpr double {name}Numerator[] = {{")
        lines += [f"    {hexfloat(x)}," for x in p]
        lines.append("};")
        if m:
            lines.append(f"inline constexpr double {name}Denominator[] = {{")
            lines += [f"    {hexfloat(x)}," for x in q]
            lines.append("};")
        lines.append("")

    ln2 = mp.log(2)
    ln2_high = float.fromhex("0x1.62e42fee00000p-1")  # 32 bits: k ln2_high is exact for |k| < 2^21
    log_c = mp.log(c)
    constants += [
        ("kSqrt2PiHigh", truncated(c, 26),
         "sqrt(2 pi) cut to 26 bits, so that its product with 26 bits is exact"),
        ("kSqrt2PiLow", float(c - mpf(truncated(c, 26))), "sqrt(2 pi) - kSqrt2PiHigh"),
        ("kSqrt2Pi", split(c)[0], "sqrt(2 pi), high part"),
        ("kSqrt2PiRest", split(c)[1], "sqrt(2 pi), low part"),
        ("kMillsOrigin", float(x0), "x0 of the Mills ratio's variable v = x - x0"),
        ("kMillsAtOrigin", split(m_x0)[0], "M(x0), high part"),
        ("kMillsAtOriginLow", split(m_x0)[1], "M(x0), low part"),
        ("kLn2High", ln2_high, "ln 2, high part"),
        ("kLn2Low", float(ln2 - mpf(ln2_high)), "ln 2, low part"),
        ("kInverseLn2", float(1 / ln2), "1 / ln 2"),
        ("kLogSqrt2PiHigh", split(log_c)[0], "ln sqrt(2 pi), high part"),
        ("kLogSqrt2PiLow", split(log_c)[1], "ln sqrt(2 pi), low part"),
    ]
    lines.append("// Constants (exact where the comment says a part).")
    for name, value, comment in constants:
        lines.append(f"// {comment}")
        lines.append(f"inline constexpr double {name} = {value.hex()};")

    header = [
        "// Generated by tools/fit_normal_quantile.py: do not edit by hand. The fitted functions"
        " and",
        "// how the kernel combines them are described there.",
        "#pragma once",
        "",
        "namespace sobol::internal::normal_quantile {",
        "",
    ]
    footer = ["", "}  // namespace sobol::internal::normal_quantile", ""]
    out.write_text("\n".join(header + lines + footer))
    if shutil.which("clang-format"):  # the project's layout (.clang-format), as stage 05 checks
        subprocess.run(["clang-format", "-i", str(out)], check=True)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
