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
