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
