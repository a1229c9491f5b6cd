"""ndtri against an independent reference (mpmath at 40 digits) and SciPy's edges and shapes."""

import math

import numpy as np
import pytest

import sobol_points


def _ulps(a, b):
    """The distance in ulps between two float64 arrays of finite values."""
    def ordered(x):
        bits = np.asarray(x, dtype=np.float64).view(np.int64)
        return np.where(bits >= 0, bits, np.iinfo(np.int64).min - bits)
    return np.abs(ordered(a) - ordered(b))


def _reference(p):
    """The correctly rounded quantile at the double p in (0, 1), from mpmath."""
    mpmath = pytest.importorskip("mpmath")
    with mpmath.workdps(40):
        q = mpmath.mpf(p) if p < 0.5 else 1 - mpmath.mpf(p)
        # x with erfc(x / sqrt 2) / 2 = q by Newton's method on the logarithm, from the
        # double's own start (the asymptote in the far tail).
        x = mpmath.mpf(-float(sobol_points.ndtri(float(q))))
        for _ in range(50):
            tail = mpmath.erfc(x / mpmath.sqrt(2)) / 2
            step = (mpmath.log(tail) - mpmath.log(q)) * tail / mpmath.npdf(x)
            x += step
            if abs(step) <= abs(x) * mpmath.mpf(10) ** -38:
                break
        return float(-x if p < 0.5 else x)


def test_within_two_ulp_of_mpmath_in_every_decade_of_both_tails_and_the_middle():
    pytest.importorskip("mpmath")
    rng = np.random.default_rng(28)
    lower = 10.0 ** -(np.arange(1, 324) - rng.random(323))  # one in each decade down to 1e-323
    upper = 1 - 10.0 ** -(np.arange(1, 16) - rng.random(15))
    middle = rng.random(100)
    p = np.concatenate([lower[lower > 0], upper, middle, [2.0 ** -1074, 0.075, 0.925, 0.5]])
    want = np.array([_reference(x) for x in p])
    distance = _ulps(sobol_points.ndtri(p), want)
    assert distance.max() <= 2, p[distance.argmax()]


def test_the_edges_are_scipys():
    special = pytest.importorskip("scipy.special")
    p = np.array([0.0, -0.0, 1.0, 0.5, np.nan, -1.0, 2.0, np.inf, -np.inf, -1e-300,
                  1 + 2.0 ** -52, 2.0 ** -1074, 1 - 2.0 ** -53])
    np.testing.assert_array_equal(sobol_points.ndtri(p), special.ndtri(p))


def test_near_scipy_over_the_unit_interval():
    special = pytest.importorskip("scipy.special")
    p = np.random.default_rng(1).random(100000)
    assert _ulps(sobol_points.ndtri(p), special.ndtri(p)).max() <= 4


def test_any_shape_and_order_and_out():
    p = np.random.default_rng(2).random((3, 4, 5))
    flat = sobol_points.ndtri(p.reshape(-1))
    want = flat.reshape(p.shape)
    cases = [(p, want), (np.asfortranarray(p), want), (p[:, ::2, 1:], want[:, ::2, 1:]),
             (p.tolist(), want)]
    for view, expected in cases:
        np.testing.assert_array_equal(sobol_points.ndtri(view), expected)
    out = np.empty_like(p)
    assert sobol_points.ndtri(p, out=out) is out
    np.testing.assert_array_equal(out, want)
    fortran = np.empty(p.shape, order="F")
    assert sobol_points.ndtri(p, out=fortran) is fortran
    np.testing.assert_array_equal(fortran, want)
    in_place = p.copy()
    assert sobol_points.ndtri(in_place, out=in_place) is in_place
    np.testing.assert_array_equal(in_place, want)
    scalar = sobol_points.ndtri(0.25)
    assert isinstance(scalar, float) and scalar == sobol_points.ndtri([0.25])[0]
    assert sobol_points.ndtri([[0.5]]).shape == (1, 1)
    assert sobol_points.ndtri(np.empty(0)).shape == (0,)
    assert math.isinf(sobol_points.ndtri(1))


@pytest.mark.parametrize("out, error, message", [
    (np.empty(3, dtype=np.float32), TypeError, "float64 ndarray"),
    ([0.0, 0.0], TypeError, "float64 ndarray"),
    (np.empty(4), ValueError, r"shape \(4,\), but p has shape \(3,\)"),
])
def test_a_bad_out_is_refused_by_name(out, error, message):
    with pytest.raises(error, match=message):
        sobol_points.ndtri([0.1, 0.2, 0.3], out=out)
    read_only = np.empty(3)
    read_only.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        sobol_points.ndtri([0.1, 0.2, 0.3], out=read_only)


# ---- MultivariateNormalQMC against SciPy's on the same engine.

_MEAN = np.array([1.0, -2.0, 0.5])
_COV = np.array([[2.0, 0.3, 0.1], [0.3, 1.0, -0.2], [0.1, -0.2, 0.5]])


def _pairs(qmc, engine_dim, seed):
    """Two fresh, equal SciPy engines."""
    return [qmc.Sobol(engine_dim, seed=seed) for _ in range(2)]


@pytest.mark.parametrize("inv_transform", [True, False])
@pytest.mark.parametrize("kind", ["cov", "cov_root", "identity", "singular"])
def test_scipys_samples_on_the_same_scipy_engine(inv_transform, kind):
    qmc = pytest.importorskip("scipy.stats.qmc")
    options = {"cov": {"cov": _COV}, "identity": {},
               "cov_root": {"cov_root": np.array([[1.0, 0.5, 0.2], [0.0, 0.5, 0.1],
                                                  [0.3, 0.0, 0.7]])},
               "singular": {"cov": np.array([[1.0, 1.0, 0.0], [1.0, 1.0, 0.0], [0.0, 0.0, 2.0]])}}
    engine_dim = 3 if inv_transform else 4
    ours_engine, theirs_engine = _pairs(qmc, engine_dim, 17)
    ours = sobol_points.MultivariateNormalQMC(
        _MEAN, inv_transform=inv_transform, engine=ours_engine, **options[kind]).random(256)
    theirs = qmc.MultivariateNormalQMC(_MEAN, inv_transform=inv_transform, engine=theirs_engine,
                                       **options[kind]).random(256)
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=1e-12)


def test_on_the_packages_engine_within_scipys_squeeze():
    # SciPy moves each uniform u by 1e-10 (1/2 - u) before its quantile; the package's engine
    # of the open interval needs no such move, so the two differ by at most what it moves z:
    # |dz| <= 1e-10 |u - 1/2| / phi(z), through the covariance's root.
    qmc = pytest.importorskip("scipy.stats.qmc")
    special = pytest.importorskip("scipy.special")
    for n in (256, 4096):
        a, b, c = (sobol_points.Sobol(3, seed=5, interval="open") for _ in range(3))
        ours = sobol_points.MultivariateNormalQMC(_MEAN, _COV, engine=a).random(n)
        theirs = qmc.MultivariateNormalQMC(_MEAN, _COV, engine=b).random(n)
        u = c.random(n)
        z = special.ndtri(u)
        moved = 1e-10 * np.abs(u - 0.5) * np.sqrt(2 * np.pi) * np.exp(z * z / 2)
        bound = moved @ np.abs(np.linalg.cholesky(_COV).T)
        assert (np.abs(ours - theirs) <= 2 * bound + 1e-14).all()  # 2e-8 at 256, 3e-7 at 4096


def test_the_default_engine_has_the_moments_and_no_infinity():
    dist = sobol_points.MultivariateNormalQMC(_MEAN, _COV, seed=8)
    assert isinstance(dist.engine, sobol_points.Sobol) and dist.engine.interval == "open"
    x = dist.random(1 << 14)
    np.testing.assert_allclose(x.mean(axis=0), _MEAN, atol=2e-3)
    np.testing.assert_allclose(np.cov(x.T), _COV, atol=5e-3)
    plain = sobol_points.Sobol(3, scramble=False, interval="open")
    first = sobol_points.MultivariateNormalQMC(_MEAN, engine=plain).random(1)
    assert np.isfinite(first).all()  # point 0 of the plain net: the centre of its cell
    # A root of fewer rows than dimensions (a covariance of rank 2): samples z R + mean, whose
    # covariance is R^T R (SciPy documents such roots, but computes z R only for square ones).
    root = np.array([[1.0, 0.5, 0.2], [0.0, 0.5, 0.1]])
    low = sobol_points.MultivariateNormalQMC(_MEAN, cov_root=root, seed=2)
    assert low.engine.d == 2
    np.testing.assert_allclose(np.cov(low.random(1 << 14).T), root.T @ root, atol=5e-3)
    plain4 = sobol_points.Sobol(4, scramble=False, interval="open")
    boxed = sobol_points.MultivariateNormalQMC(_MEAN, inv_transform=False, engine=plain4)
    assert np.isfinite(boxed.random(4)).all()


def test_scipys_refusals():
    qmc = pytest.importorskip("scipy.stats.qmc")
    for args, options, message in [
            (([0, 0],), {"cov": [[1, 2], [3, 1]]}, "not symmetric"),
            (([0, 0],), {"cov": np.eye(3)}, "Dimension mismatch"),
            (([0, 0],), {"cov": [[1, 2], [2, 1]]}, "not PSD"),
            (([0, 0],), {"cov": np.eye(2), "engine": qmc.Sobol(3)}, "Dimension of `engine`"),
            (([0, 0, 0],), {"inv_transform": False, "engine": qmc.Sobol(3)},
             "must be an even number")]:
        for cls in (sobol_points.MultivariateNormalQMC, qmc.MultivariateNormalQMC):
            with pytest.raises(ValueError, match=message):
                cls(*args, **options)


def test_the_cores_normals_are_ndtri_of_the_open_interval_points_bit_for_bit():
    # On the package's engine of the open interval the normals come from the core (no array
    # of uniforms in Python); they are ndtri of the same engine's points, call after call.
    for options in ({"seed": 4}, {"scramble": "owen", "seed": 2}, {"scramble": False}):
        engine = sobol_points.Sobol(3, interval="open", **options)
        copy = sobol_points.Sobol(3, interval="open", **options)
        dist = sobol_points.MultivariateNormalQMC(_MEAN, _COV, engine=engine)
        root = np.linalg.cholesky(_COV).T
        for n in (256, 1000):
            want = sobol_points.ndtri(copy.random(n)) @ root + _MEAN
            np.testing.assert_array_equal(dist.random(n), want)
        assert engine.num_generated == 1256
