"""Optimized samples (optimization="random-cd" | "lloyd"), MAXDIM and the messages that SciPy's
users match on."""

import numpy as np
import pytest

import sobol_points
from sobol_points import _optimize


def test_random_cd_lowers_the_centred_discrepancy_by_swaps_alone():
    plain = sobol_points.Sobol(3, seed=4).random(128)
    engine = sobol_points.Sobol(3, seed=4, optimization="Random-CD")
    optimized = engine.random(128)
    assert engine.optimization == "random-cd"
    assert sobol_points.discrepancy(optimized) < sobol_points.discrepancy(plain)
    # Each column keeps its values: the swaps only pair them differently.
    np.testing.assert_array_equal(np.sort(optimized, axis=0), np.sort(plain, axis=0))
    # The same engine gives the same sample again; the integer view is not optimized.
    np.testing.assert_array_equal(engine.reset().random(128), optimized)
    assert sobol_points.Sobol(3, seed=4, optimization="random-cd").raw(4).dtype == np.uint64


def test_random_cd_into_a_c_ordered_out():
    out = np.empty((64, 2))
    sample = sobol_points.Sobol(2, seed=1, optimization="random-cd").random(64, out=out)
    assert sample is out
    expected = sobol_points.Sobol(2, seed=1, optimization="random-cd").random(64)
    np.testing.assert_array_equal(out, expected)


def test_lloyd_lowers_the_quantization_energy_and_spreads_the_points():
    plain = sobol_points.Sobol(2, scramble=False).random(64)
    optimized = sobol_points.Sobol(2, scramble=False, optimization="LLOYD").random(64)
    assert np.all((optimized >= 0) & (optimized <= 1))
    probes = np.random.default_rng(0).random((2**16, 2))
    assert _optimize._energy(probes, optimized) < _optimize._energy(probes, plain)

    def smallest_gap(x):
        return min(np.abs(x[i] - x[j]).sum() for i in range(len(x)) for j in range(i))

    assert smallest_gap(optimized) > smallest_gap(plain)


# The first three points of the optimized samples of points 0 .. 127 and 128 .. 255 of
# Sobol(2, seed=12): each sample's optimization is seeded by the engine's seed and where the
# sample starts. (random-cd permutes the points' coordinates, so its values are exact; lloyd's
# are means of probes.)
STORED = {
    "random-cd": ([[0.3530516048323984, 0.030269481416367094],
                   [0.6309818030432093, 0.5786525532532497],
                   [0.881509297552775, 0.31591899359682707]],
                  [[0.23422365972678671, 0.265041571334076],
                   [0.6403266139716519, 0.8223810995120332],
                   [0.8898754151730335, 0.08017630167420675]]),
    "lloyd": ([[0.3476469665369988, 0.03924659876510252],
               [0.6429845449616681, 0.5714019416098552],
               [0.8758049226801978, 0.3110757408194616]],
              [[0.31569049026003615, 0.2629906411581213],
               [0.6394436410706318, 0.8073118478454039],
               [0.8833690873339161, 0.06505371691828973]]),
}


@pytest.mark.parametrize("method", STORED)
def test_optimized_samples_keep_their_stored_values_at_either_start(method):
    engine = sobol_points.Sobol(2, seed=12, optimization=method)
    first, second = engine.random(128), engine.random(128)
    tolerance = 0 if method == "random-cd" else 1e-12
    np.testing.assert_allclose(first[:3], STORED[method][0], rtol=tolerance, atol=0)
    np.testing.assert_allclose(second[:3], STORED[method][1], rtol=tolerance, atol=0)
    # Drawn after a jump to 128, the same points are optimized alike.
    np.testing.assert_array_equal(
        sobol_points.Sobol(2, seed=12, optimization=method).fast_forward(128).random(128), second)


def test_ctrl_c_stops_random_cd_and_leaves_the_engine_as_it_was(ctrl_c):
    # 2**14 points in 4 dimensions: some 700 questions whether to go on. A Ctrl-C at the 250th,
    # among the swaps (a point the test chooses, no timer), stops them there with the sample and
    # the engine as they were.
    engine = sobol_points.Sobol(4, seed=7, optimization="random-cd", threads=1)
    engine.random(8)
    state = ctrl_c(lambda check: check == 250)
    with pytest.raises(KeyboardInterrupt):
        engine.random(2**14)
    assert state.checks == state.fired == 250
    assert engine.num_generated == 8
    again = sobol_points.Sobol(4, seed=7, optimization="random-cd")
    again.random(8)
    np.testing.assert_array_equal(engine.random(8), again.random(8))


def test_unknown_optimization_is_refused_with_scipys_message():
    with pytest.raises(ValueError, match="'toto' is not a valid optimization method"):
        sobol_points.Sobol(2, optimization="toto")


def test_maxdim_and_the_messages_users_match_on():
    assert sobol_points.Sobol.MAXDIM == 21201
    with pytest.raises(ValueError, match=r"Maximum supported dimensionality is 21201\."):
        sobol_points.Sobol(sobol_points.Sobol.MAXDIM + 1)
    with pytest.raises(ValueError, match="Maximum supported 'bits' is 64"):
        sobol_points.Sobol(1, bits=65)
    with pytest.warns(UserWarning, match="The balance properties of Sobol' points require n to"
                                         " be a power of 2"):
        sobol_points.Sobol(1).random(10)
    engine = sobol_points.Sobol(2, scramble=False, bits=3)
    engine.random(8)
    with pytest.raises(ValueError, match="increasing `bits`"):
        engine.random()
    with pytest.raises(ValueError, match="increasing `bits`"):
        engine.reset().random_base2(4)
