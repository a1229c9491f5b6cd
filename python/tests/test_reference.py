"""Unscrambled points against SciPy's engine, the independent reference, bit for bit."""

import numpy as np
import pytest

import sobol_points

qmc = pytest.importorskip("scipy.stats.qmc")

DIMENSIONS = [1, 2, 50, 1111, 21201]
# Calls made on both engines in turn: ("random", n) or ("skip", n).
CALLS = [("random", 1), ("random", 7), ("skip", 8), ("random", 16), ("skip", 3), ("random", 101)]


@pytest.mark.filterwarnings("ignore:The balance properties")
@pytest.mark.parametrize("d", DIMENSIONS)
def test_bits30_values_equal_scipy_across_calls_and_fast_forward(d):
    ours = sobol_points.Sobol(d, scramble=False, bits=30)
    theirs = qmc.Sobol(d, scramble=False)
    for call, n in CALLS:
        if call == "skip":
            ours.fast_forward(n)
            theirs.fast_forward(n)
        else:
            np.testing.assert_array_equal(ours.random(n), theirs.random(n))
    assert ours.num_generated == theirs.num_generated


@pytest.mark.filterwarnings("ignore:The balance properties")
@pytest.mark.parametrize("d", DIMENSIONS)
def test_bits64_coordinates_equal_scipy_integer_state(d):
    ours = sobol_points.Sobol(d, scramble=False, bits=64)
    theirs = qmc.Sobol(d, scramble=False, bits=64)
    for call, n in CALLS:
        if call == "skip":
            ours.fast_forward(n)
            theirs.random(n)  # the reference's own fast_forward refuses 64 bits
            continue
        raw = ours.raw(n)
        # SciPy rounds each 64-bit coordinate to a double: the same rounding of ours is exact.
        np.testing.assert_array_equal(raw.astype(np.float64) * 2.0**-64, theirs.random(n))
        np.testing.assert_array_equal(raw[-1], theirs._quasi)  # its state: the last point drawn


@pytest.mark.parametrize("l_bounds, u_bounds, endpoint", [
    (7, None, False),
    ([0, -3, 10], [7, 3, 11], True),
    (-5, 1000, False),
])
def test_integers_map_as_scipy(l_bounds, u_bounds, endpoint):
    kwargs = dict(u_bounds=u_bounds, n=64, endpoint=endpoint)
    ours = sobol_points.Sobol(3, scramble=False, bits=30).integers(l_bounds, **kwargs)
    theirs = qmc.Sobol(3, scramble=False).integers(l_bounds, **kwargs)
    np.testing.assert_array_equal(ours, theirs)


@pytest.mark.filterwarnings("ignore:The balance properties")
def test_scipy_calls_that_a_drop_in_user_makes():
    assert sobol_points.Sobol(0).random(5).shape == qmc.Sobol(0).random(5).shape == (5, 0)
    assert sobol_points.Sobol(0).integers(4, n=3).shape == (3, 0)
    ours = sobol_points.Sobol(3, seed=12, optimization=None)
    theirs = qmc.Sobol(3, seed=12, optimization=None)
    for engine in [ours, theirs]:
        assert isinstance(engine.rng, np.random.Generator)
        assert engine.random(4, workers=2).shape == engine.integers(9, n=4, workers=-1).shape
    # A seed above 2**64 is taken (hashed to 64 bits), as SciPy takes it; below, it is kept.
    big = sobol_points.Sobol(3, seed=2**64 + 5).random(8)
    assert not np.array_equal(big, sobol_points.Sobol(3, seed=5).random(8))
    np.testing.assert_array_equal(big, sobol_points.Sobol(3, seed=2**64 + 5).random(8))
    assert sobol_points.Sobol(3, seed=2**64 - 1).seed == 2**64 - 1
    qmc.Sobol(3, seed=2**64 + 5)


@pytest.mark.parametrize("l_bounds, u_bounds, endpoint", [
    (-2**62, 2**62, False),
    (-2**63, 2**63 - 1, True),
    ([0, -2**63, 2**53 - 3], [2**63 - 1, 0, 2**53 + 2], False),
])
def test_integers_are_exact_over_any_int64_span(scramble, l_bounds, u_bounds, endpoint):
    engine = sobol_points.Sobol(3, scramble=scramble, seed=6, bits=64)
    values = engine.integers(l_bounds, u_bounds=u_bounds, n=512, endpoint=endpoint)
    x = engine.reset().raw(512) >> np.uint64(11)  # the 53-bit numerators of the points
    low = np.broadcast_to(np.array(l_bounds, dtype=object), (3,))
    high = np.broadcast_to(np.array(u_bounds, dtype=object), (3,)) + (1 if endpoint else 0)
    for k in range(3):
        span = int(high[k]) - int(low[k])
        expected = [int(low[k]) + (int(v) * span >> 53) for v in x[:, k]]
        assert values[:, k].tolist() == expected
