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
