"""Randomized points keep the structure of Sobol points (every elementary interval keeps its one
point) and are unbiased over seeds; the open interval never gives 0 or 1."""

import numpy as np
import pytest

import sobol_points
from conftest import SCRAMBLES


@pytest.mark.parametrize("bits", [10, 53, 64])
def test_every_elementary_interval_keeps_one_point(scramble, bits):
    m = 10
    points = sobol_points.Sobol(6, scramble=scramble, seed=31, bits=bits).random_base2(m)
    for column in points.T:  # one point in every interval of width 2^-m
        np.testing.assert_array_equal(np.sort(np.floor(column * 2**m)), np.arange(2**m))
    for a in range(m + 1):  # dimensions 1 and 2 form a (0, m, 2)-net
        cells = np.floor(points[:, 0] * 2**a) * 2 ** (m - a) + np.floor(points[:, 1] * 2 ** (m - a))
        np.testing.assert_array_equal(np.sort(cells), np.arange(2**m))


@pytest.mark.parametrize("bits", [3, 30, 64])
def test_open_interval_never_gives_0_or_1(scramble, bits):
    engine = sobol_points.Sobol(50, scramble=scramble, seed=6, bits=bits, interval="open")
    values = engine.random(2**bits if bits < 12 else 4096)
    assert values.min() > 0 and values.max() < 1


@pytest.mark.parametrize("scramble", [s for s in SCRAMBLES if s is not False], ids=str)
def test_estimates_are_unbiased_over_seeds(scramble):
    # The integral of prod 3 x_k^2 over [0, 1]^3 is 1; 64 seeds of 256 points each.
    estimates = [np.mean(np.prod(3 * sobol_points.Sobol(3, scramble=scramble, seed=s).random(256)
                                 ** 2, axis=1)) for s in range(64)]
    assert abs(np.mean(estimates) - 1) < 4 * np.std(estimates) / 8 + 1e-3
    assert np.std(estimates) > 0


@pytest.mark.parametrize("scramble, words", [
    ("shift", [0xB067D7ACB2B95C71, 0xA099267658B1A3E3, 0x3067D7ACB2B95C71, 0x2099267658B1A3E3]),
    ("lms", [0, 0, 0xBF87F7EE6F68E581, 0x85EC8EAF99D4595F]),
    ("lms+shift", [0xB067D7ACB2B95C71, 0xA099267658B1A3E3, 0x0FE02042DDD1B9F0, 0x2575A8D9C165FABC]),
    ("owen", [0x83156006E9C26C36, 0x6DF793C42EF7AD6E, 0x09FF9DDB1286FED0, 0x955E3811923ABB20]),
], ids=str)
def test_a_stored_seed_keeps_its_points(scramble, words):
    # Points 0 and 1 of seed 7, row by row: a change here breaks every stored seed.
    raw = sobol_points.Sobol(2, scramble=scramble, seed=7, bits=64).raw(2)
    assert [int(v) for v in raw.ravel()] == words
