"""The coverage study's integrands (bench/coverage_study.py): each closed-form integral against
quadrature in low dimension (SciPy's nquad), and the bounds of each integrand's values against
its values."""

import math
import pathlib
import sys

import numpy as np
import pytest

integrate = pytest.importorskip("scipy.integrate")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "bench"))
import coverage_study  # noqa: E402


def quadrature(f, d, breaks=None):
    """The integral of f over [0, 1]^d by nested adaptive quadrature, and its error estimate."""
    options = {"epsabs": 1e-13, "epsrel": 1e-11, "limit": 200}
    opts = [dict(options, points=[breaks[j]]) if breaks is not None else options
            for j in range(d)]
    return integrate.nquad(lambda *x: float(f(np.array([x]))[0]), [(0.0, 1.0)] * d, opts=opts)


# The product families at d = 1 and 2 (a product of one-dimensional factors), the oscillatory
# and the corner peak, which are not products, at d = 3 as well.
GENZ_CASES = ([(family, d) for family in coverage_study.FAMILIES for d in (1, 2)]
              + [("oscillatory", 3), ("corner peak", 3)])


@pytest.mark.parametrize("family, d", GENZ_CASES)
def test_genz_integrals_are_the_quadratures(family, d):
    case = coverage_study.genz(family, d)
    # The continuous family has a kink at u_j in each dimension.
    breaks = coverage_study.parameters(family, d)[1] if family == "continuous" else None
    value, error = quadrature(case.f, d, breaks)
    assert error < 1e-10
    assert case.exact == pytest.approx(value, rel=1e-10, abs=1e-13)


def test_the_corner_peaks_sum_over_subsets_at_eight_dimensions():
    # Every a_j equal: the integral of (1 + a sum x)^-9 over [0, 1]^8 is also
    # sum_k C(8, k) (-1)^k / (8! a^8 (1 + k a)), which the rational sum must give.
    a = np.full(8, 0.3)
    expected = sum(math.comb(8, k) * (-1) ** k / (1 + k * 0.3) for k in range(9))
    expected /= math.factorial(8) * 0.3**8
    assert coverage_study._corner_peak_integral(a) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("dates", [1, 2])
def test_the_asian_options_price_is_the_quadrature(dates):
    # Over the normal increments, the innermost z_0 broken at the payoff's kink, where
    # ln G = drift + w.z = ln K (drift and w read off ln G).
    payoff, price, log_average = coverage_study.asian_payoff(dates)
    drift = float(log_average(np.zeros((1, dates)))[0])
    w = log_average(np.eye(dates)) - drift

    def kink(*outer):
        return {"points": [(math.log(100.0) - drift - w[1:] @ np.array(outer)) / w[0]],
                "epsabs": 1e-11, "epsrel": 1e-11, "limit": 200}

    def integrand(*z):
        density = math.prod(math.exp(-t * t / 2) / math.sqrt(2 * math.pi) for t in z)
        return float(payoff(np.array([z]))[0]) * density
    value, error = integrate.nquad(integrand, [(-12.0, 12.0)] * dates,
                                   opts=[kink] + [{"epsabs": 1e-11, "epsrel": 1e-11}] * (dates - 1))
    assert price == pytest.approx(value, rel=1e-8)
    # The cube's integrand is the payoff of the inverse normals.
    x = np.random.default_rng(4).random((100, dates))
    from scipy import special

    f = coverage_study.asian_option(dates).f
    np.testing.assert_array_equal(f(x), payoff(special.ndtri(x)))


def test_the_values_lie_in_the_bounds_which_are_reached():
    rng = np.random.default_rng(11)
    for case in coverage_study.integrands():
        x = rng.random((20000, case.d))
        values = case.f(x)
        assert values.shape == (20000,), case.name
        if case.bounds is None:
            continue
        low, high = case.bounds
        assert low <= values.min() and values.max() <= high, case.name
        # The bounds are the least and greatest values: each is met near a corner or a peak.
        family = case.name.rsplit(" d=", 1)[0]
        a, u = coverage_study.parameters(family, case.d)
        corners = np.array([[(i >> j) & 1 for j in range(case.d)] for i in range(2**case.d)],
                           dtype=np.float64)
        extremes = case.f(np.vstack([corners, u[np.newaxis, :]]))
        if family != "oscillatory":
            assert extremes.min() == pytest.approx(low, rel=1e-12), case.name
            assert extremes.max() == pytest.approx(high, rel=1e-12), case.name
