"""Bad arguments: the exception SciPy raises for the same mistake, with a message that names the
argument; the engine is left as it was."""

import os
import warnings

import numpy as np
import pytest

import sobol_points

# (constructor arguments, method call or None, exception, words of the message)
BAD = [
    (dict(d=21202), None, ValueError, "d must be"),
    (dict(d=2.0), None, ValueError, "d must be"),
    (dict(d=2, bits=65), None, ValueError, "bits"),
    (dict(d=2, bits=2.5), None, TypeError, "bits"),
    (dict(d=2, seed=-1), None, ValueError, "seed must be non-negative, got -1"),
    (dict(d=-1), None, ValueError, "d must be"),
    (dict(d=2, seed=1.5), None, ValueError, "seed"),
    (dict(d=2), lambda e: e.random(-1), ValueError, "n must be non-negative"),
    (dict(d=2), lambda e: e.random(2.5), TypeError, "n must be an integer"),
    (dict(d=2, bits=4), lambda e: e.random(17), ValueError, "n: at most 2\\*\\*4=16"),
    (dict(d=2, bits=4), lambda e: e.random_base2(5), ValueError, "m"),
    (dict(d=2), lambda e: (e.random(3), e.random_base2(2)), ValueError, "power of 2"),
    (dict(d=2), lambda e: e.integers(2.5), ValueError, "'l_bounds' must be integers"),
    (dict(d=2), lambda e: e.integers(5, u_bounds=5), ValueError, "'l_bounds' < 'u_bounds'"),
    (dict(d=2), lambda e: e.integers([1, 2, 3]), ValueError, "respect the sample dimension"),
]

# Mistakes that SciPy's engine takes differently (or not at all).
OURS_ONLY = [
    (dict(d=2), lambda e: e.fast_forward(-1), ValueError, "n must be non-negative"),
    (dict(d=2, bits=4), lambda e: e.fast_forward(20), ValueError, "n"),
    (dict(d=2, bits=0), None, ValueError, "bits must be between 1 and 64"),
    (dict(d=2, scramble="nested"), None, ValueError, "scramble must be"),
    (dict(d=2, order="sorted"), None, ValueError, "order"),
    (dict(d=2, interval="closed"), None, ValueError, "interval"),
    (dict(d=2, seed=np.int8(-3)), None, ValueError, "seed must be non-negative, got -3"),
    (dict(d=2, seed=True), None, ValueError, "seed must be None, a non-negative integer, a"),
    (dict(d=2, seed=np.bool_(False)), None, ValueError, "seed must be None, a non-negative"),
    (dict(d=2, seed="3"), None, ValueError, "numpy.random.RandomState; got '3'"),
    (dict(d=2, threads=0), None, ValueError, "threads"),
    (dict(d=2, threads=2**33), None, ValueError, "threads must be between 1 and 1024"),
    (dict(d=2, optimization="toto"), None, ValueError,
     "'toto' is not a valid optimization method"),
    (dict(d=2), lambda e: e.random(4, workers=0), ValueError, "workers"),
    (dict(d=2), lambda e: e.random_base2(54), ValueError, "m must be at most"),
    (dict(d=2), lambda e: e.random_base2(-1), ValueError, "m must be non-negative"),
    (dict(d=2, bits=64), lambda e: e.fast_forward(2**53 + 1), ValueError, "n"),
    (dict(d=2), lambda e: e.points([1.5]), ValueError, "indices must be whole"),
    (dict(d=2), lambda e: e.points([np.nan]), ValueError, "indices must be whole"),
    (dict(d=2), lambda e: e.points([-1]), ValueError, "indices must be in"),
    (dict(d=2, bits=4), lambda e: e.points([16]), ValueError, "indices must be in"),
    (dict(d=2), lambda e: e.points([[1, 2]]), ValueError, "indices must be one-dimensional"),
    (dict(d=2), lambda e: e.points(["1"]), TypeError, "indices must be integers"),
    (dict(d=2), lambda e: e.random(3, out=np.empty((3, 2))), ValueError, None),  # C order is fine
    (dict(d=2), lambda e: e.random(3, out=np.empty((3, 2), dtype=np.float32)), ValueError, "out"),
    (dict(d=2), lambda e: e.random(3, out=np.empty((4, 2))), ValueError, "out"),
    (dict(d=2), lambda e: e.raw(3, out=np.empty((3, 2))), ValueError, "out"),
    (dict(d=2), lambda e: e.random(3, out=np.empty((3, 2))[::-1]), ValueError, None),
    (dict(d=2), lambda e: e.random(3, out=_strided((3, 2), (0, 8))), ValueError, "overlap"),
    (dict(d=2), lambda e: e.random(3, out=_strided((3, 2), (-8, 8), offset=2)), ValueError,
     "overlap"),
    (dict(d=2), lambda e: e.random(3, out=_strided((3, 2), (-8, -16), offset=15)), ValueError,
     "overlap"),
    (dict(d=2), lambda e: e.random(0, out=_strided((0, 2), (0, 0))), ValueError, None),
    (dict(d=2), lambda e: e.random(0, out=_read_only((0, 2))), ValueError, "read-only"),
    (dict(d=2), lambda e: e.random(3, out=_strided((3, 2), (8, 8))), ValueError, "overlap"),
    (dict(d=2), lambda e: e.raw(3, out=_strided((3, 2), (8, 16), np.uint64)), ValueError,
     "overlap"),
    # (interleaved rows and columns that do not overlap are fine)
    (dict(d=2), lambda e: e.random(3, out=_strided((3, 2), (16, 8))), ValueError, None),
    (dict(d=2), lambda e: e.random(3, out=_read_only((3, 2))), ValueError, "read-only"),
    (dict(d=2), lambda e: e.random(3, out=np.empty((3, 2), dtype=">f8")), ValueError,
     "byte-swapped"),
    (dict(d=2), lambda e: e.random(3, out=_misaligned((3, 2))), ValueError, "misaligned"),
]


def _strided(shape, strides, dtype=np.float64, offset=0):
    """A view of 16 elements from element `offset` on (negative strides step back from it)."""
    return np.lib.stride_tricks.as_strided(np.zeros(16, dtype=dtype)[offset:], shape, strides)


def _read_only(shape):
    out = np.empty(shape)
    out.flags.writeable = False
    return out


def _misaligned(shape):
    return np.zeros(8 * np.prod(shape) + 1, np.uint8)[1:].view(np.float64).reshape(shape)


def _call(kwargs, call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        engine = sobol_points.Sobol(**{"scramble": False, **kwargs})
        return engine, (call(engine) if call else None)


@pytest.mark.parametrize("kwargs, call, error, words", BAD + OURS_ONLY)
def test_bad_input_is_refused_naming_the_argument(kwargs, call, error, words):
    if words is None:  # a case that must work
        _call(kwargs, call)
        return
    with pytest.raises(error, match=words):
        _call(kwargs, call)


@pytest.mark.parametrize("kwargs, call, error, words", BAD)
def test_scipy_raises_the_same_type(kwargs, call, error, words):
    qmc = pytest.importorskip("scipy.stats.qmc")
    with warnings.catch_warnings(), pytest.raises(error):
        warnings.simplefilter("ignore")
        engine = qmc.Sobol(**kwargs)
        if call:
            call(engine)


def test_a_refused_call_leaves_the_engine_as_it_was():
    engine = sobol_points.Sobol(2, bits=4, scramble=False)
    engine.random(8)
    for bad in [lambda: engine.random(9), lambda: engine.random(2, out=np.empty((3, 2)))]:
        with pytest.raises(ValueError):
            bad()
    assert engine.num_generated == 8
    np.testing.assert_array_equal(engine.random(8),
                                  sobol_points.Sobol(2, bits=4, scramble=False).random(16)[8:])


def test_a_bad_direction_file_names_itself_and_its_line(tmp_path, direction_call):
    file = tmp_path / "bad.txt"
    file.write_text("d s a m_i\n2 1 0 2\n")
    with pytest.raises(sobol_points.DirectionFileError, match="bad.txt: line 2: m_1 = 2"):
        direction_call(file)
    assert issubclass(sobol_points.DirectionFileError, ValueError)


def test_a_direction_file_that_cannot_be_read_is_the_systems_error_naming_it(
        tmp_path, direction_call):
    for path, error in [(tmp_path / "missing.txt", FileNotFoundError),
                        (tmp_path, IsADirectoryError)]:
        with pytest.raises(error) as raised:
            direction_call(path)
        assert raised.value.filename == str(path) and str(path) in str(raised.value)


def test_a_direction_file_named_in_bytes_or_not_in_utf8(tmp_path):
    file = tmp_path / "numbers.txt"
    file.write_text("d s a m_i\n2 1 0 1\n")
    odd = os.fsdecode(bytes(tmp_path) + b"/\xff.txt")
    os.rename(file, odd)
    expected = sobol_points.Sobol(2, seed=1).random(4)
    for path in (odd, os.fsencode(odd)):
        np.testing.assert_array_equal(sobol_points.Sobol(2, directions=path, seed=1).random(4),
                                      expected)
    with pytest.raises(FileNotFoundError) as raised:
        sobol_points.Sobol(2, directions=odd + "x")
    assert raised.value.filename == odd + "x"
    with pytest.raises(TypeError, match="directions must be a path or"):
        sobol_points.Sobol(2, directions=[[1, 2]])


# (call of a file holding dimension 1 alone, words of the message)
BAD_CALLS = [
    (lambda one: sobol_points.tvalues(1, 4, directions=one, interlace=2),
     "d: the direction numbers have fewer than 2 dimensions, so none interlaced with order 2;"
     " got 1"),
    (lambda one: sobol_points.generator_matrix(1, 4, directions=one, interlace=3),
     "dim: the direction numbers have fewer than 3 dimensions, so none interlaced with order 3"),
    (lambda one: sobol_points.generator_matrix(2, 4, directions=one),
     r"dim must be between 1 and 1 \(the dimensions of the direction numbers\), got 2"),
    (lambda one: sobol_points.tvalues(0, 4),
     r"d must be between 1 and 21201 \(the dimensions of the direction numbers\), got 0"),
    (lambda one: sobol_points.tvalues(2651, 4, interlace=8),
     r"d must be between 1 and 2650 \(.* interlaced with order 8\), got 2651"),
    (lambda one: sobol_points.tvalues(2, -1), "m must be non-negative, got -1"),
    (lambda one: sobol_points.tvalues(2, 65), "m must be at most 64, got 65"),
    (lambda one: sobol_points.tvalues(2, 4, projections=4), "projections must be 2 or 3, got 4"),
    (lambda one: sobol_points.generator_matrix(2, 0), "bits must be between 1 and 64, got 0"),
    (lambda one: sobol_points.Sobol(2, directions=np.ones((2, 65), np.uint64)),
     "directions: a net has 1 to 64 columns, not 65"),
    (lambda one: sobol_points.discrepancy(np.ones((2, 2)), workers=0), "workers: must be -1 or"),
]


@pytest.mark.parametrize("call, words", BAD_CALLS)
def test_bad_arguments_of_the_functions_are_named_with_their_bounds(tmp_path, call, words):
    one = tmp_path / "one.txt"
    one.write_text("d s a m_i\n")
    with pytest.raises(ValueError, match=words):
        call(one)


@pytest.mark.parametrize("calls, warned",
                         [([3], True), ([4, 3], False), ([0], False), ([8], False)])
def test_the_balance_warning_as_scipy_gives_it(calls, warned):
    engine = sobol_points.Sobol(2)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for n in calls:
            engine.random(n)
    assert [w.category for w in caught] == ([UserWarning] if warned else [])
    assert all(w.filename == __file__ for w in caught)  # pointing at the caller
