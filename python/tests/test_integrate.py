"""integrate: the stopping rule against the replicas' own estimates, the warnings, the refusals,
integrands at once, coverage on integrals known in closed form, and SciPy's qmc_quad over the
package's engine."""

import math
import warnings

import numpy as np
import pytest

import sobol_points


def product(x):
    return x.prod(axis=1)


def gaussian_peak(d):
    """exp(-sum a_j^2 (x_j - u_j)^2) over [0, 1]^d, its integral and bounds."""
    a = np.linspace(1.0, 2.5, d)
    u = np.linspace(0.3, 0.7, d)
    exact = math.prod(math.sqrt(math.pi) / (2 * aj) * (math.erf(aj * (1 - uj)) + math.erf(aj * uj))
                      for aj, uj in zip(a, u))
    far = np.maximum(u, 1 - u)
    return (lambda x: np.exp(-((x - u) ** 2) @ (a**2))), exact, (
        float(np.exp(-(far**2) @ (a**2))), 1.0)


def replica_means(f, d, n, replicas, **engine):
    """Each spawned replica's mean of f over its first n points, drawn at once."""
    children = sobol_points.Sobol(d, **engine).spawn(replicas)
    return np.array([np.mean(f(child.random(n)), axis=0) for child in children])


@pytest.mark.parametrize("interval, scramble, tol", [
    ("t", "owen", 2e-6),
    ("t", "lms+shift", 1e-6),
    ("median", "lms+shift", 2e-6),
    ("betting", "owen", 0.15),
])
def test_stops_at_the_first_doubling_within_the_tolerance(interval, scramble, tol):
    options = dict(abs_tol=tol, replicas=32 if interval == "betting" else 8, n_init=2**8,
                   scramble=scramble, seed=41, interval=interval, bounds=(0.0, 1.0))
    calls = []

    def f(x):
        calls.append(len(x))
        return product(x)

    result = sobol_points.integrate(f, 3, **options)
    assert result.converged
    lo, hi = result.interval
    assert (hi - lo) / 2 <= tol and lo <= result.estimate <= hi
    assert result.evaluations == sum(calls) == result.replicas * result.n  # no point twice
    np.testing.assert_allclose(result.values,
                               replica_means(product, 3, result.n, result.replicas,
                                             scramble=scramble, seed=41), rtol=1e-14)
    if interval != "betting":
        assert result.n > 2**8
        with pytest.warns(RuntimeWarning, match=r"of 2\^%d points each .* the most points"
                          % (result.n.bit_length() - 2)):
            before = sobol_points.integrate(product, 3, n_max=result.n // 2, **options)
        assert not before.converged and before.n == result.n // 2
        assert (before.interval[1] - before.interval[0]) / 2 > tol


def test_the_relative_tolerance_and_a_spawn_of_the_seeded_engine():
    result = sobol_points.integrate(lambda x: 1e6 * product(x), 2, abs_tol=0.0, rel_tol=1e-6,
                                    seed=3, replicas=6)
    assert result.converged
    assert (result.interval[1] - result.interval[0]) / 2 <= 1e-6 * abs(result.estimate)
    # The replicas are the children of Sobol(seed=3), not engines of nearby seeds.
    np.testing.assert_allclose(result.values,
                               replica_means(lambda x: 1e6 * product(x), 2, result.n, 6,
                                             scramble="owen", seed=3), rtol=1e-14)


def test_past_n_max_it_warns_with_what_was_reached():
    with pytest.warns(RuntimeWarning) as caught:
        result = sobol_points.integrate(product, 4, abs_tol=0.0, n_max=2**12, seed=5)
    message = str(caught[0].message)
    assert "16 replicas of 2^12 points each" in message and "tolerance of 0" in message
    assert not result.converged and result.n == 2**12 and result.evaluations == 16 * 2**12


def test_a_bounded_interval_past_its_floor_stops_at_once():
    with pytest.warns(RuntimeWarning, match="cannot be narrower than .* more replicas"):
        result = sobol_points.integrate(product, 3, abs_tol=1e-3, interval="bernstein",
                                        bounds=(0, 1), seed=2)
    assert not result.converged and result.n == 2**10


def test_integrands_at_once_are_each_alone():
    def both(x):
        return np.stack([product(x), x.sum(axis=1)], axis=1)

    options = dict(abs_tol=math.inf, n_init=2**9, n_max=2**9, seed=8, scramble="lms+shift")
    result = sobol_points.integrate(both, 3, **options)
    alone = sobol_points.integrate(product, 3, **options)
    assert result.values.shape == (16, 2) and result.estimate.shape == (2,)
    np.testing.assert_array_equal(result.values[:, 0], alone.values)
    assert result.estimate[0] == alone.estimate and result.interval[0][0] == alone.interval[0]
    assert abs(result.estimate[1] - 1.5) < 1e-3
    # Bounds one per integrand for the bounded intervals.
    bounded = sobol_points.integrate(both, 3, interval="betting", bounds=(0, [1, 3]),
                                     **options)
    assert (bounded.interval[0] <= bounded.estimate).all()


@pytest.mark.parametrize("options, error, match", [
    (dict(interval="median"), ValueError, "nested uniform scrambling"),
    (dict(interval="median", scramble="shift"), ValueError, "needs a linear scramble"),
    (dict(interval="bernstein"), ValueError, "needs bounds"),
    (dict(interval="betting", bounds=(1, 0)), ValueError, "a < b"),
    (dict(interval="betting", bounds=5), ValueError, "bounds must be a pair"),
    (dict(interval="normal"), ValueError, "interval must be one of"),
    (dict(scramble=False), ValueError, "all the same points"),
    (dict(n_init=1000), ValueError, "n_init must be a power of 2"),
    (dict(n_init=2**12, n_max=2**10), ValueError, "n_max must be at least n_init"),
    (dict(abs_tol=-1.0), ValueError, "abs_tol must be at least 0"),
    (dict(rel_tol="0.1"), TypeError, "rel_tol must be a real number"),
    (dict(confidence=1.0), ValueError, "confidence must lie in"),
    (dict(replicas=1), ValueError, "replicas must be at least 2"),
    (dict(interval="median", scramble="lms", replicas=5), ValueError, "at least 6"),
])
def test_refusals_before_any_evaluation(options, error, match):
    calls = []
    with pytest.raises(error, match=match):
        sobol_points.integrate(lambda x: calls.append(1) or product(x), 3, **options)
    assert not calls


@pytest.mark.parametrize("f, match", [
    (lambda x: x[:, :, np.newaxis], "got an array of shape"),
    (lambda x: x[:-1, 0], "must return 256 real values"),
    (lambda x: x[:, :0], "must return 256 real values"),
    (lambda x: np.full(len(x), np.nan), "not finite"),
])
def test_bad_values_of_f(f, match):
    with pytest.raises(ValueError, match=match):
        sobol_points.integrate(f, 2, n_init=2**8)


# Coverage of nominal 95% intervals on an integral known in closed form, over fixed seeds. With
# 160 runs, a true coverage of 0.95 falls below 0.90 with probability under 0.01 (binomial).
@pytest.mark.parametrize("interval, scramble, least", [
    ("t", "owen", 0.90),
    ("median", "lms+shift", 0.90),
    ("bernstein", "owen", 0.95),
])
def test_coverage_on_a_gaussian_peak(interval, scramble, least):
    f, exact, bounds = gaussian_peak(3)
    held = 0
    runs = 160
    for seed in range(runs):
        result = sobol_points.integrate(f, 3, abs_tol=math.inf, n_init=2**8, n_max=2**8,
                                        interval=interval, scramble=scramble, bounds=bounds,
                                        seed=1000 + seed)
        held += result.interval[0] <= exact <= result.interval[1]
    assert held / runs >= least, (interval, held)


def qmc_quad():
    from scipy import integrate

    found = getattr(integrate, "qmc_quad", None)
    if found is None:
        found = getattr(getattr(integrate, "_quadrature", None), "_qmc_quad", None)
    if found is None:
        pytest.skip("SciPy has no qmc_quad")
    return found


@pytest.mark.parametrize("scramble", [True, "owen", False])
def test_scipy_qmc_quad_remakes_the_engine(scramble):
    quad = qmc_quad()
    from scipy.integrate import _quadrature

    a, b = np.zeros(3), np.array([1.0, 2.0, 0.5])
    engine = sobol_points.Sobol(3, scramble=scramble, seed=17)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = quad(lambda x: x.prod(axis=-1), a, b, n_points=512, n_estimates=6, qrng=engine)
    # The same estimates by hand: the first from the engine, the others from engines of the same
    # options (scrambled) seeded from the children of its generator.
    generators = _quadrature._rng_spawn(sobol_points.Sobol(3, scramble=scramble, seed=17).rng, 6)
    engines = [sobol_points.Sobol(3, scramble=scramble, seed=17)] + [
        sobol_points.Sobol(3, scramble=scramble or True, seed=g) for g in generators[:5]]
    volume = np.prod(b - a) / 512
    estimates = [np.sum((e.random(512) * (b - a) + a).prod(axis=-1) * volume) for e in engines]
    assert result.integral == pytest.approx(np.mean(estimates), rel=1e-14)
    assert len(set(estimates)) == 6
    assert abs(result.integral - 0.5 * 2.0 * 0.125) < 6 * result.standard_error + 1e-12
    assert sobol_points.Sobol(3, scramble=scramble, interlace=2)._init_quad["interlace"] == 2
