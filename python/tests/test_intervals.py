"""The replicates' intervals: each formula against an independent computation (SciPy's t,
mpmath's quantiles, exact binomial sums, the Bernstein bound written out with NumPy, the hedged
capitals on a grid), their coverage on independent draws of known distributions (fixed seeds,
bounds set here), the betting interval narrower than Bernstein's, many integrands at once, and
the refusals."""

import math

import numpy as np
import pytest

import sobol_points
from sobol_points import _core

stats = pytest.importorskip("scipy.stats")


def test_t_quantile_is_mpmaths_and_scipys():
    mpmath = pytest.importorskip("mpmath")
    mpmath.mp.dps = 30
    for dof in (1, 2, 3.5, 15, 99, 1000):
        for p in (0.55, 0.9, 0.975, 0.995, 1e-6):
            t = _core.student_t_quantile(p, dof)
            # The root of the distribution function at 30 digits, from mpmath's incomplete beta.
            q = min(p, 1 - p)
            a = mpmath.mpf(dof) / 2
            exact = mpmath.findroot(
                lambda s: mpmath.betainc(a, 0.5, 0, dof / (dof + s * s), regularized=True) / 2 - q,
                abs(t))
            assert abs(t) == pytest.approx(float(exact), rel=1e-13), (dof, p)
            # SciPy 1.10's stdtrit is good to a few parts in 1e9 (2e-9 at 2 degrees, p = 0.55).
            assert t == pytest.approx(stats.t.ppf(p, dof), rel=1e-8), (dof, p)


@pytest.mark.parametrize("replicas", [2, 5, 16, 100])
@pytest.mark.parametrize("confidence", [0.5, 0.95, 0.999])
def test_t_interval_is_scipys(replicas, confidence):
    values = np.random.default_rng(replicas).gamma(2.0, size=replicas)
    result = sobol_points.confidence_interval(values, "t", confidence=confidence)
    lo, hi = stats.t.interval(confidence, replicas - 1, loc=values.mean(),
                              scale=stats.sem(values))
    assert result.estimate == pytest.approx(values.mean(), rel=1e-15)
    assert (result.lo, result.hi) == pytest.approx((lo, hi), rel=1e-8)  # SciPy's quantile


def _exact_ranks(replicas, confidence):
    """The widest symmetric ranks whose exact binomial coverage reaches the confidence."""
    def coverage(rank):
        below = sum(math.comb(replicas, j) for j in range(rank))
        return 1 - 2 * below / 2**replicas
    rank = 0
    while 2 * (rank + 1) <= replicas and coverage(rank + 1) >= confidence:
        rank += 1
    return rank, coverage(rank)


@pytest.mark.parametrize("confidence", [0.8, 0.95, 0.99])
def test_median_interval_takes_the_order_statistics_of_exact_binomial_sums(confidence):
    least = _core.least_median_replicas(confidence)
    assert least == next(r for r in range(2, 100) if _exact_ranks(r, confidence)[0] >= 1)
    rng = np.random.default_rng(7)
    for replicas in (least, least + 1, 16, 33, 200):
        rank, coverage = _exact_ranks(replicas, confidence)
        lower, upper, reported = _core.median_ranks(replicas, confidence)
        assert (lower, upper) == (rank, replicas + 1 - rank)
        assert reported == pytest.approx(coverage, abs=1e-13)
        # The same coverage from SciPy's binomial distribution.
        assert coverage == pytest.approx(1 - 2 * stats.binom.cdf(rank - 1, replicas, 0.5),
                                         abs=1e-12)
        values = rng.standard_cauchy(replicas)
        ordered = np.sort(values)
        result = sobol_points.confidence_interval(values, "median", confidence=confidence)
        assert result == (np.median(values), ordered[rank - 1], ordered[replicas - rank])
    with pytest.raises(ValueError, match=f"needs at least {least} replicas, got {least - 1}"):
        sobol_points.confidence_interval(np.ones(least - 1), "median", confidence=confidence)


def test_bernstein_interval_is_the_bound_written_out():
    rng = np.random.default_rng(3)
    for replicas, confidence, (a, b) in [(16, 0.95, (0.0, 1.0)), (1000, 0.9, (-2.0, 3.0)),
                                         (64, 0.99, (1.0, 1.5))]:
        values = a + (b - a) * rng.beta(2.0, 5.0, size=replicas)
        z = (values - a) / (b - a)
        log_term = np.log(4 / (1 - confidence))
        half = (np.sqrt(2 * z.var(ddof=1) * log_term / replicas)
                + 7 * log_term / (3 * (replicas - 1)))
        expected = (a + (b - a) * max(0.0, z.mean() - half),
                    a + (b - a) * min(1.0, z.mean() + half))
        result = sobol_points.confidence_interval(values, "bernstein", confidence=confidence,
                                                  bounds=(a, b))
        assert result.estimate == pytest.approx(values.mean(), rel=1e-14)
        assert (result.lo, result.hi) == pytest.approx(expected, rel=1e-13)


def _hedged_capital_interval(x, confidence):
    """Waudby-Smith and Ramdas' hedged betting interval on a grid of means: where neither half
    of the wealth, bet with the predictable plug-in stakes, reaches 1 / (1 - confidence)."""
    n, alpha = len(x), 1 - confidence
    means = (0.5 + np.concatenate([[0.0], np.cumsum(x)])) / np.arange(1, n + 2)
    squares = 0.25 + np.concatenate([[0.0], np.cumsum((x - means[1:]) ** 2)])
    stakes = np.sqrt(2 * np.log(2 / alpha) / (n * squares[:-1] / np.arange(1, n + 1)))
    grid = np.linspace(0, 1, 200001)[1:-1, np.newaxis]
    above = np.prod(1 + np.minimum(stakes, 0.5 / grid) * (x - grid), axis=1)
    below = np.prod(1 - np.minimum(stakes, 0.5 / (1 - grid)) * (x - grid), axis=1)
    inside = grid[np.maximum(above, below) / 2 < 1 / alpha]
    return inside.min(), inside.max()


def test_betting_interval_is_the_hedged_capital_on_a_grid():
    rng = np.random.default_rng(2)
    for replicas, confidence in [(8, 0.9), (40, 0.95), (200, 0.99)]:
        x = rng.beta(2.0, 5.0, replicas)
        lo, hi = _hedged_capital_interval(x, confidence)
        result = sobol_points.confidence_interval(3 + 2 * x, "betting", confidence=confidence,
                                                  bounds=(3, 5))
        assert result.estimate == pytest.approx(3 + 2 * x.mean(), rel=1e-15)
        assert (result.lo, result.hi) == pytest.approx((3 + 2 * lo, 3 + 2 * hi), abs=2e-5)


def test_betting_interval_is_narrower_than_bernsteins():
    rng = np.random.default_rng(5)
    for replicas in (4, 16, 64, 1000):
        values = rng.beta(2.0, 5.0, (replicas, 500))
        widths = {}
        for interval in ("bernstein", "betting"):
            result = sobol_points.confidence_interval(values, interval, bounds=(0, 1))
            widths[interval] = np.mean(result.hi - result.lo)
        assert widths["betting"] < 0.85 * widths["bernstein"], replicas


# (interval, bounds, R, the value to hold, draws of R x trials, least and most coverage of 4000
# intervals at 0.95: each band wider than 4 binomial standard deviations about what the
# interval promises)
COVERAGE = [
    ("t", None, 16, 0.0, lambda rng, shape: rng.standard_normal(shape), 0.935, 0.965),
    ("t", None, 4, 2.0, lambda rng, shape: rng.normal(2.0, 5.0, shape), 0.935, 0.965),
    ("median", None, 16, np.log(2), lambda rng, shape: rng.exponential(size=shape),
     0.9787 - 0.012, 0.9787 + 0.012),
    ("median", None, 40, 0.0, lambda rng, shape: rng.standard_cauchy(shape),
     0.9615 - 0.013, 0.9615 + 0.013),
    ("bernstein", (0.0, 1.0), 16, 2 / 7, lambda rng, shape: rng.beta(2.0, 5.0, shape),
     0.95, 1.0),
    ("bernstein", (0.0, 1.0), 400, 0.01, lambda rng, shape: (rng.random(shape) < 0.01) * 1.0,
     0.95, 1.0),
    ("bernstein", (-1.0, 1.0), 2000, 0.0, lambda rng, shape: rng.uniform(-1, 1, shape),
     0.95, 1.0),
    ("betting", (0.0, 1.0), 16, 2 / 7, lambda rng, shape: rng.beta(2.0, 5.0, shape), 0.95, 1.0),
    ("betting", (0.0, 1.0), 400, 0.01, lambda rng, shape: (rng.random(shape) < 0.01) * 1.0,
     0.95, 1.0),
    ("betting", (-1.0, 1.0), 2000, 0.0, lambda rng, shape: rng.uniform(-1, 1, shape),
     0.95, 1.0),
]


@pytest.mark.parametrize("interval, bounds, replicas, target, draw, low, high", COVERAGE)
def test_intervals_cover_on_independent_draws(interval, bounds, replicas, target, draw, low,
                                              high):
    values = draw(np.random.default_rng(20240611), (replicas, 4000))
    # The 4000 trials as 4000 integrands at once.
    result = sobol_points.confidence_interval(values, interval, bounds=bounds)
    coverage = np.mean((result.lo <= target) & (target <= result.hi))
    assert low <= coverage <= high


def test_many_integrands_are_their_columns():
    values = np.random.default_rng(1).random((12, 3)) * [1, 2, 3]
    for interval in ("t", "median", "bernstein", "betting"):
        together = sobol_points.confidence_interval(values, interval, confidence=0.9,
                                                    bounds=(0, [1, 2, 3]))
        for j in range(3):
            alone = sobol_points.confidence_interval(values[:, j], interval, confidence=0.9,
                                                     bounds=(0, j + 1))
            assert alone == tuple(part[j] for part in together)


BAD = [
    (dict(values=[1.0, 2.0], interval="normal"), ValueError,
     "interval must be one of 't', 'median', 'bernstein', 'betting', got 'normal'"),
    (dict(values=[1.0]), ValueError, "the t interval needs at least 2 replicas, got 1"),
    (dict(values=[1.0, 2.0], confidence=1.0), ValueError, r"confidence must lie in \(0, 1\)"),
    (dict(values=[1.0, 2.0], confidence="high"), TypeError, "confidence must be a real number"),
    (dict(values=[1.0, np.nan]), ValueError, "the estimate of replica 1 is not finite: nan"),
    (dict(values=[[[1.0]]]), ValueError, "values must be a real array of R estimates"),
    (dict(values=["a", "b"]), ValueError, "values must be a real array"),
    (dict(values=[1.0, 2.0], interval="bernstein"), ValueError,
     r"interval='bernstein' needs bounds=\(a, b\)"),
    (dict(values=[1.0, 2.0], interval="betting"), ValueError,
     r"interval='betting' needs bounds=\(a, b\)"),
    (dict(values=[1.0, 2.0], interval="bernstein", bounds=(0, 1.5)), ValueError,
     r"the estimate of replica 1, 2, lies outside the bounds \[0, 1.5\]"),
    (dict(values=[1.0, 2.0], interval="bernstein", bounds=(3, 0)), ValueError,
     "bounds must be finite with a < b"),
    (dict(values=[1.0, 2.0], interval="bernstein", bounds=(0, 1, 2)), ValueError,
     r"bounds must be a pair \(a, b\), each a number, got"),
    (dict(values=np.ones((3, 2)), interval="bernstein", bounds=(0, [1, 2, 3])), ValueError,
     r"each a number or 2 numbers \(one per integrand\)"),
]


@pytest.mark.parametrize("arguments, error, message", BAD)
def test_refusals_name_the_argument(arguments, error, message):
    with pytest.raises(error, match=message):
        sobol_points.confidence_interval(**arguments)
