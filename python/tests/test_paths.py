"""Brownian paths against external references: QuantLib's bridge and its generator's orderings of
the normals (Debian's quantlib-python, on the very same normals), NumPy's eigensolver for the
principal components; and the shapes and refusals of the Python side."""

import numpy as np
import pytest

import sobol_points
from sobol_points import _core


def _times(kind, m, rng):
    if kind == "equal":
        return np.arange(1, m + 1) * 0.25
    return np.cumsum(rng.uniform(0.01, 1.0, m))


@pytest.mark.parametrize("m", [1, 2, 3, 7, 16, 33, 100])
@pytest.mark.parametrize("kind", ["equal", "uneven"])
def test_the_bridge_is_quantlibs_on_the_same_normals(m, kind):
    ql = pytest.importorskip("QuantLib")
    rng = np.random.default_rng(m)
    times = _times(kind, m, rng)
    z = rng.standard_normal((20, m))
    ours = sobol_points.BrownianBridge(times).transform(z)
    theirs = ql.BrownianBridge(list(times))
    steps = np.sqrt(np.diff(np.concatenate([[0.0], times])))
    for row, path in zip(z, ours):
        # QuantLib returns the increments over the square roots of the steps: cumulate them.
        increments = np.array(theirs.transform(list(row))) * steps
        np.testing.assert_allclose(path, np.cumsum(increments), rtol=0, atol=1e-12)


@pytest.mark.parametrize("factors, steps", [(3, 4), (2, 5), (4, 2), (1, 6)])
@pytest.mark.parametrize("ordering", ["factors", "steps", "diagonal"])
def test_the_orderings_are_quantlibs_sobol_brownian_generator(factors, steps, ordering):
    ql = pytest.importorskip("QuantLib")
    kinds = {"factors": ql.SobolBrownianGenerator.Factors,
             "steps": ql.SobolBrownianGenerator.Steps,
             "diagonal": ql.SobolBrownianGenerator.Diagonal}
    generator = ql.SobolBrownianGenerator(factors, steps, kinds[ordering], 0, ql.SobolRsg.JoeKuoD6)
    # The generator's own normals: its Sobol points through QuantLib's inverse normal CDF.
    points = ql.SobolRsg(factors * steps, 0, ql.SobolRsg.JoeKuoD6)
    inverse = ql.InverseCumulativeNormal()
    motion = _core.BrownianMotion(times=[float(t) for t in range(1, steps + 1)],
                                  construction="bridge", factors=factors, correlation=[],
                                  ordering=ordering, drift=[], diffusion=[])
    for _ in range(40):
        generator.nextPath()
        increments = []
        for _ in range(steps):
            step = ql.DoubleVector(factors)
            generator.nextStep(step)
            increments.append(list(step))
        z = np.array([[inverse(u) for u in points.nextSequence().value()]])
        paths = np.empty_like(z)
        motion.transform(z, paths)
        np.testing.assert_allclose(paths.reshape(steps, factors), np.cumsum(increments, axis=0),
                                   rtol=0, atol=1e-12)


@pytest.mark.parametrize("m", [1, 2, 5, 64, 300])
@pytest.mark.parametrize("kind", ["equal", "uneven"])
def test_the_principal_components_are_numpys(m, kind):
    rng = np.random.default_rng(100 + m)
    times = _times(kind, m, rng)
    motion = _core.BrownianMotion(times=list(times), construction="pca", factors=1,
                                  correlation=[], ordering="steps", drift=[], diffusion=[])
    loadings = np.empty((m, m))
    motion.transform(np.eye(m), loadings)  # row k: the path of the k-th unit normal
    values, vectors = np.linalg.eigh(np.minimum.outer(times, times))
    values, vectors = values[::-1], vectors[:, ::-1]
    scale = values[0]
    np.testing.assert_allclose((loadings ** 2).sum(axis=1), values, rtol=0, atol=1e-12 * scale)
    # Each component up to its sign, where its eigenvalue stands apart from the others.
    for k in range(min(m, 20)):
        got = loadings[k] / np.sqrt(values[k])
        want = vectors[:, k] * np.sign(vectors[0, k])  # the first component positive
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-9)


def test_shapes_out_and_refusals():
    bridge = sobol_points.BrownianBridge([1.0, 2.0, 3.0])
    np.testing.assert_array_equal(bridge.times, [1.0, 2.0, 3.0])
    z = np.random.default_rng(3).standard_normal((5, 3))
    want = bridge.transform(z)
    assert want.shape == (5, 3)
    np.testing.assert_array_equal(bridge.transform(z[2]), want[2])
    np.testing.assert_array_equal(bridge.transform(np.asfortranarray(z)), want)
    out = np.empty((5, 3), order="F")
    assert bridge.transform(z, out=out) is out
    np.testing.assert_array_equal(out, want)
    in_place = z.copy()
    bridge.transform(in_place, out=in_place)
    np.testing.assert_array_equal(in_place, want)
    with pytest.raises(ValueError, match=r"shape \(n, 3\)"):
        bridge.transform(np.zeros((5, 4)))
    with pytest.raises(ValueError, match=r"out has shape \(3, 5\)"):
        bridge.transform(z, out=np.empty((3, 5)))
    for times, message in [([], "at least one time"), ([0.0, 1.0], r"times\[0\] = 0.000000"),
                           ([1.0, 1.0], r"times\[1\] = 1.000000 must be above times\[0\]"),
                           ([1.0, np.nan], r"times\[1\] is not finite"),
                           ([[1.0, 2.0]], "1-D")]:
        with pytest.raises(ValueError, match=message):
            sobol_points.BrownianBridge(times)


# ---- BrownianMotion from the engine: statistics of its paths (fixed seeds; the bounds are about
# a tenth of plain Monte Carlo's spread at this n, and ten times what the points give).

_UNEVEN = np.cumsum(np.random.default_rng(5).uniform(0.05, 0.5, 8))


@pytest.mark.parametrize("construction", ["bridge", "standard", "pca"])
def test_the_covariance_is_min_of_the_times(construction):
    w = sobol_points.BrownianMotion(_UNEVEN, construction=construction, seed=2024).random(1 << 14)
    assert w.shape == (1 << 14, 8, 1)
    covariance = np.cov(w[:, :, 0].T)
    assert np.abs(covariance - np.minimum.outer(_UNEVEN, _UNEVEN)).max() < 0.005 * _UNEVEN[-1]
    assert np.abs(w.mean(axis=0)).max() < 0.002


@pytest.mark.parametrize("construction", ["bridge", "standard", "pca"])
@pytest.mark.parametrize("ordering", ["diagonal", "factors", "steps"])
def test_the_factors_have_their_correlation_drift_and_diffusion(construction, ordering):
    rho = np.array([[1.0, 0.6, -0.3], [0.6, 1.0, 0.2], [-0.3, 0.2, 1.0]])
    drift, diffusion = np.array([0.1, 0.0, -0.2]), np.array([0.5, 1.0, 2.0])
    motion = sobol_points.BrownianMotion(_UNEVEN, construction=construction, factors=3,
                                         correlation=rho, drift=drift, diffusion=diffusion,
                                         seed=99, ordering=ordering)
    end = motion.random(1 << 14)[:, -1, :]
    t = _UNEVEN[-1]
    assert np.abs(np.corrcoef(end.T) - rho).max() < 0.01
    assert np.abs(end.var(axis=0) / (diffusion ** 2 * t) - 1).max() < 0.01
    assert np.abs(end.mean(axis=0) - drift * t).max() < 0.002


def test_engines_seeds_and_refusals():
    times = [0.5, 1.0, 1.5]
    a = sobol_points.BrownianMotion(times, factors=2, seed=3).random(16)
    np.testing.assert_array_equal(a, sobol_points.BrownianMotion(times, factors=2,
                                                                 seed=3).random(16))
    assert not np.array_equal(a, sobol_points.BrownianMotion(times, factors=2, seed=4).random(16))
    plain = sobol_points.BrownianMotion(times, scramble=False).random(4)
    assert np.isfinite(plain).all()  # point 0 too: the open interval has no 0
    qmc = pytest.importorskip("scipy.stats.qmc")
    theirs = sobol_points.BrownianMotion(times, engine=qmc.Sobol(3, scramble=False)).random(4)
    assert np.isfinite(theirs).all()  # another engine's 0 moved inside as SciPy moves it
    with pytest.raises(ValueError, match="the engine has 4 dimensions, but 3 times of 1 factors"):
        sobol_points.BrownianMotion(times, engine=qmc.Sobol(4))
    for options, error, message in [
            ({"construction": "brige"}, ValueError, "construction must be"),
            ({"ordering": "time"}, ValueError, "ordering must be"),
            ({"factors": 0}, ValueError, r"factors = 0 must lie in \[1, 65536\]"),
            ({"factors": 2.0}, TypeError, "factors must be an int"),
            ({"factors": 2, "correlation": np.eye(3)}, ValueError, r"shape \(2, 2\)"),
            ({"factors": 2, "correlation": [[1, 2], [2, 1]]}, ValueError, "not a correlation"),
            ({"factors": 2, "correlation": [[1, 0.5], [0.4, 1]]}, ValueError, "symmetric"),
            ({"factors": 2, "drift": [1, 2, 3]}, ValueError, "drift must be a number or 2"),
            ({"diffusion": np.inf}, ValueError, "diffusion must be finite")]:
        with pytest.raises(error, match=message):
            sobol_points.BrownianMotion(times, **options)
    with pytest.raises(ValueError, match=r"shape \(n, 6\)"):
        sobol_points.BrownianMotion(times, factors=2).transform(np.zeros((2, 5)))


def test_the_paths_of_the_packages_engine_are_the_bridge_of_its_normals_bit_for_bit():
    times = [0.25, 0.5, 1.0, 2.0]
    for construction in ("bridge", "pca", "standard"):
        motion = sobol_points.BrownianMotion(times, construction=construction, factors=2,
                                             correlation=[[1, 0.3], [0.3, 1]], seed=6)
        copy = sobol_points.Sobol(8, seed=6, interval="open")
        for n in (64, 100):
            want = motion.transform(sobol_points.ndtri(copy.random(n)))
            np.testing.assert_array_equal(motion.random(n), want)


def test_the_bridge_prices_an_asian_option_with_a_fraction_of_the_standard_spread():
    # bench/asian_spread.py's option: 64 steps, n = 2^12, 32 seeds; there the standard
    # construction's spread is 6 times the bridge's (and PCA's 0.4 times).
    times = np.arange(1, 65) / 64

    def spread(construction):
        prices = []
        for seed in range(32):
            w = sobol_points.BrownianMotion(times, construction=construction,
                                            seed=seed).random(1 << 12)[:, :, 0]
            s = 100.0 * np.exp((0.05 - 0.02) * times + 0.2 * w)
            prices.append(np.exp(-0.05) * np.maximum(s.mean(axis=1) - 100.0, 0.0).mean())
        return np.std(prices, ddof=1), np.mean(prices)

    bridge, bridge_mean = spread("bridge")
    standard, standard_mean = spread("standard")
    assert bridge < standard / 3
    assert abs(bridge_mean - standard_mean) < 3 * standard / np.sqrt(32)
