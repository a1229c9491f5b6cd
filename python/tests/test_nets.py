"""Nets from files and arrays, and interlaced (higher-order) points."""

import pathlib

import numpy as np
import pytest

import sobol_points

NETS = pathlib.Path(__file__).resolve().parents[2] / "tests" / "data" / "nets"
SAMPLE = NETS / "mps.nx_b2_m30_s8_Cs.txt"  # 8 dimensions, 2**30 points, 30 rows


def sample_columns():
    """The sample's matrix lines as r-bit integers, read here without the package."""
    lines = [line.split("#")[0].split() for line in SAMPLE.read_text().splitlines()]
    return np.array([[int(v) for v in line] for line in lines if len(line) > 1], dtype=np.uint64)


def direct_points(columns, codes):
    """Coordinate j of code c: the XOR of the columns of the set bits of c."""
    out = np.zeros((len(codes), columns.shape[0]), dtype=np.uint64)
    for b in range(columns.shape[1]):
        selected = ((codes >> np.uint64(b)) & np.uint64(1)).astype(bool)
        out[selected] ^= columns[:, b]
    return out


def interlaced(points, order):
    """Digit l (from 1) of output j is digit ceil(l / order) of input order * j + (l - 1) % order,
    bit by bit, for 64-bit coordinates (l is `place`)."""
    n, inputs = points.shape
    out = np.zeros((n, inputs // order), dtype=np.uint64)
    for j in range(inputs // order):
        for place in range(1, 65):
            digit = (place + order - 1) // order
            source = points[:, order * j + (place - 1) % order]
            bit = (source >> np.uint64(64 - digit)) & np.uint64(1)
            out[:, j] |= bit << np.uint64(64 - place)
    return out


@pytest.mark.parametrize("order", ["gray", "standard"])
def test_a_published_net_up_to_its_last_point(order):
    columns = sample_columns()
    engine = sobol_points.Sobol(8, scramble=False, bits=30, order=order, directions=SAMPLE)
    assert engine.maxn == 2**30
    engine.fast_forward(2**30 - 4096)
    indices = np.arange(2**30 - 4096, 2**30, dtype=np.uint64)
    codes = indices ^ (indices >> np.uint64(1)) if order == "gray" else indices
    np.testing.assert_array_equal(engine.raw(4096), direct_points(columns, codes))
    with pytest.raises(ValueError, match=r"at most 2\*\*30=1073741824 distinct points"):
        engine.random(1)
    with pytest.raises(ValueError, match=r"indices must be in \[0, 1073741824\)"):
        engine.points([2**30])


@pytest.mark.parametrize("scramble", ["shift", "lms", "lms+shift", "owen"])
def test_every_scramble_fills_the_digits_below_a_nets_rows(scramble):
    plain = sobol_points.Sobol(8, scramble=False, bits=64, directions=SAMPLE).raw(256)
    assert not np.any(plain & np.uint64(2**34 - 1))  # 30 rows: 34 zero digits
    points = sobol_points.Sobol(8, scramble=scramble, seed=1, bits=64, directions=SAMPLE).raw(256)
    low = points & np.uint64(2**34 - 1)
    assert np.all(np.count_nonzero(low, axis=0) >= 250)  # every dimension, nearly every point


def test_an_array_of_columns_is_the_same_net_as_its_file():
    words = sample_columns() << np.uint64(34)  # row 1 in bit 63
    from_array = sobol_points.Sobol(8, scramble="lms+shift", seed=3, directions=words)
    from_file = sobol_points.Sobol(8, scramble="lms+shift", seed=3, directions=SAMPLE)
    np.testing.assert_array_equal(from_array.random(1024), from_file.random(1024))
    assert from_array.maxn == 2**30
    with pytest.raises(ValueError, match="directions: a 2-D array"):
        sobol_points.Sobol(1, directions=np.zeros(4, dtype=np.uint64))
    with pytest.raises(ValueError, match="1 to 64 columns"):
        sobol_points.Sobol(1, directions=np.zeros((2, 65), dtype=np.uint64))


@pytest.mark.parametrize("scramble", [False, "owen", "lms", "lms+shift", "shift"])
@pytest.mark.parametrize("order", [2, 3])
def test_interlaced_points_are_the_interlaced_input_points(scramble, order):
    # Every scramble acts on the input dimensions (the linear ones on their matrices, owen on
    # their points), then the points are interlaced; a shift is the interlaced point's own.
    shifts = scramble in ("shift", "lms+shift")
    inputs = sobol_points.Sobol(2 * order, scramble="lms" if scramble == "lms+shift" else
                                False if scramble == "shift" else scramble, seed=11, bits=64)
    engine = sobol_points.Sobol(2, scramble=scramble, seed=11, bits=64, interlace=order)
    expected = interlaced(inputs.raw(512), order)
    if shifts:  # the shift words are point 0 of a shift alone
        expected ^= sobol_points.Sobol(2, scramble="shift", seed=11, bits=64).raw(1)
    np.testing.assert_array_equal(engine.raw(512), expected)
    listed = [5, 0, 511, 77]
    points = engine.points(listed)
    engine.reset()
    np.testing.assert_array_equal(points, engine.random(512)[listed])


def test_interlacing_is_refused_out_of_range():
    with pytest.raises(ValueError, match="interlace must be between 1 and 8"):
        sobol_points.Sobol(1, interlace=9)
    with pytest.raises(ValueError, match="d must be between 0 and 7067 .*interlaced with order 3"):
        sobol_points.Sobol(7068, interlace=3)
    with pytest.raises(ValueError, match="d must be between 0 and 4"):
        sobol_points.Sobol(5, interlace=2, directions=SAMPLE)


def test_a_dask_array_of_an_interlaced_net_equals_the_eager_points():
    pytest.importorskip("dask.array")
    import sobol_points.dask

    words = sample_columns() << np.uint64(34)
    kwargs = dict(scramble="owen", seed=5, directions=words, interlace=2)
    array = sobol_points.dask.random(4, 4096, chunks=(700, 3), **kwargs)
    expected = sobol_points.Sobol(4, **kwargs).random(4096)
    np.testing.assert_array_equal(array.compute(scheduler="synchronous"), expected)
