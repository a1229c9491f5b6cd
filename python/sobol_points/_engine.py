"""The engine: Sobol points as NumPy arrays, with the methods and meanings of SciPy's QMC engines."""

import operator
import os
import sys
import warnings

import numpy as np

from . import _core

__all__ = ["Sobol", "generator_matrix"]

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__)) + os.sep
# Indices stay below 2**53: the kernels use the low 53 bits of an index code.
_MAX_INDEX_BITS = 53

_SCRAMBLES = {
    "lms+shift": _core.Scramble.lms_shift,
    "lms": _core.Scramble.lms,
    "shift": _core.Scramble.shift,
    "owen": _core.Scramble.owen,
}
_ORDERS = {"gray": True, "standard": False}
_INTERVALS = {"half-open": _core.Output.half_open, "open": _core.Output.open}


def _integer(value, name):
    """`value` as a Python int; a TypeError names the argument otherwise (as operator.index)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {value!r}") from None


def _count(value, name):
    value = _integer(value, name)
    if value < 0:
        raise ValueError(f"{name} must be non-negative, got {value}")
    return value


def _scramble_kind(scramble):
    if scramble is True:
        return "lms+shift", _core.Scramble.lms_shift
    if scramble is False or scramble is None:
        return None, _core.Scramble.none
    if isinstance(scramble, str) and scramble in _SCRAMBLES:
        return scramble, _SCRAMBLES[scramble]
    names = ", ".join(repr(name) for name in _SCRAMBLES)
    raise ValueError(f"scramble must be True, False or one of {names}; got {scramble!r}")


def _seed_word(seed):
    """The engine's 64-bit seed from None, an int in [0, 2**64) or a NumPy random generator."""
    if seed is None:
        seed = np.random.default_rng()
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64, endpoint=False))
    if isinstance(seed, np.random.RandomState):
        return int(seed.randint(0, 2**64, dtype=np.uint64))
    if isinstance(seed, (int, np.integer)) and not isinstance(seed, (bool, np.bool_)):
        seed = int(seed)
        if 0 <= seed < 2**64:
            return seed
        raise ValueError(f"seed must be a non-negative integer below 2**64, got {seed}")
    raise ValueError(
        f"seed must be None, an integer or a numpy.random.Generator, got {seed!r}")


def _threads(threads):
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if threads < 1:
        raise ValueError(f"threads must be a positive integer or None (all cores), got {threads}")
    return threads


def _workers(workers):
    workers = _integer(workers, "workers")
    if workers == -1:
        return 0
    if workers < 1:
        raise ValueError(f"workers must be a positive integer or -1 (all cores), got {workers}")
    return workers


def _directions_file(directions):
    if directions is None:
        return None, _core.max_dimensions
    path = os.fspath(directions)
    return path, _core.dimension_count(path)


class Sobol:
    """Sobol points in d dimensions, in base 2.

    The engine keeps SciPy's meanings: ``random(n)`` returns the next n points as an (n, d)
    array of float64 in [0, 1), ``random_base2(m)`` the next 2**m, ``integers`` maps them to
    integers, ``fast_forward(n)`` skips n points and ``reset()`` restarts. A count that is not a
    power of two breaks the balance properties of the points and is warned about. Arrays are
    Fortran-ordered (each dimension contiguous).

    Parameters
    ----------
    d : int
        Dimensions, 1 up to the direction numbers' count (21201 embedded).
    scramble : bool or str
        ``True`` (a linear matrix scramble plus a digital shift, as SciPy), ``"lms+shift"`` (the
        same), ``"lms"``, ``"shift"``, ``"owen"`` (nested uniform scrambling) or ``False``.
    bits : int, optional
        Bits of each coordinate, 1 to 64: values are multiples of 2**-bits (of 2**-53 at most,
        the precision of a double) and at most 2**min(bits, 53) points can be drawn. Default 53.
    seed : None, int or numpy.random.Generator
        The randomization's seed: an int in [0, 2**64) is used as it is; a generator gives one.
    order : {"gray", "standard"}
        Index order of the points. Gray-code order is SciPy's and the fastest.
    threads : int, optional
        Threads that fill arrays; None uses every core. The points do not depend on it.
    directions : path, optional
        A direction-number file (one header line, then "d s a m_1 ... m_s" per dimension)
        instead of the embedded numbers.
    interval : {"half-open", "open"}
        ``"open"`` makes every value the centre of its cell, strictly inside (0, 1).
    """

    def __init__(self, d, *, scramble=True, bits=None, seed=None, order="gray", threads=None,
                 directions=None, interval="half-open"):
        if isinstance(d, (bool, np.bool_)) or not isinstance(d, (int, np.integer)):
            raise ValueError(f"d must be a positive integer, got {d!r}")
        path, available = _directions_file(directions)
        if not 1 <= d <= available:
            raise ValueError(
                f"d must be between 1 and {available} (the dimensions of the direction numbers),"
                f" got {d}")
        bits = 53 if bits is None else _integer(bits, "bits")
        if not 1 <= bits <= 64:
            raise ValueError(f"bits must be between 1 and 64, got {bits}")
        self.scramble, kind = _scramble_kind(scramble)
        if order not in _ORDERS:
            raise ValueError(f"order must be 'gray' or 'standard', got {order!r}")
        if interval not in _INTERVALS:
            raise ValueError(f"interval must be 'half-open' or 'open', got {interval!r}")
        self.d = int(d)
        self.bits = bits
        self.order = order
        self.interval = interval
        self.directions = path
        self.threads = threads
        self._threads = _threads(threads)
        self.seed = _seed_word(seed)
        self.rng_seed = seed
        self.maxn = 2 ** min(bits, _MAX_INDEX_BITS)
        self.num_generated = 0
        self._generator_kind = kind
        self._generator = _core.PointSource(first_dimension=1, dimensions=self.d, directions=path,
                                            gray=_ORDERS[order], bits=bits, scramble=kind,
                                            seed=self.seed)

    def _chunk_recipe(self):
        """What a chunk of this engine's points needs, as plain values that pickle (for Dask's
        workers): the keyword arguments of ``_core.PointSource`` but the columns' (the scramble
        as an int), then the fill's output kind and thread count."""
        return (dict(directions=self.directions, gray=_ORDERS[self.order], bits=self.bits,
                     scramble=int(self._generator_kind), seed=self.seed),
                int(_INTERVALS[self.interval]), self._threads)

    def __repr__(self):
        return (f"sobol_points.Sobol({self.d}, scramble={self.scramble or False!r}, bits={self.bits},"
                f" order={self.order!r}, num_generated={self.num_generated})")

    # -- the sequence ----------------------------------------------------------------------------

    def _take(self, n, name):
        """Checks that n more points exist and warns as SciPy does; returns the first index."""
        total = self.num_generated + n
        if total > self.maxn:
            hint = " Consider increasing `bits`." if self.bits < _MAX_INDEX_BITS else ""
            raise ValueError(
                f"{name}: at most 2**{min(self.bits, _MAX_INDEX_BITS)}={self.maxn} distinct points"
                f" can be generated. {self.num_generated} points have been previously generated,"
                f" then: n={self.num_generated}+{n}={total}.{hint}")
        if self.num_generated == 0 and n & (n - 1) != 0:
            _warn("The balance properties of Sobol' points require n to be a power of 2.")
        return self.num_generated

    def _fill(self, n, out, dtype, output, name, workers=None):
        n = _count(n, name)
        if out is None:
            out = np.empty((n, self.d), dtype=dtype, order="F")
        elif (not isinstance(out, np.ndarray) or out.dtype != dtype
              or out.shape != (n, self.d) or not out.flags.writeable or not out.flags.aligned
              or min(out.strides) < 0):
            raise ValueError(
                f"out must be a writable {np.dtype(dtype).name} array of shape ({n}, {self.d}),"
                f" got {_describe(out)}")
        threads = self._threads if workers is None else _workers(workers)
        first = self._take(n, name)
        self._generator.fill_run(first, out, output, threads)
        self.num_generated += n
        return out

    def random(self, n=1, *, out=None, workers=None):
        """The next n points as an (n, d) float64 array (into `out` if given).

        `workers` is SciPy's name for this call's threads (-1: every core); by default the
        engine's `threads`."""
        return self._fill(n, out, np.float64, _INTERVALS[self.interval], "n", workers)

    def raw(self, n=1, *, out=None):
        """The next n points as their integer coordinates: an (n, d) uint64 array of values
        below 2**bits (into `out` if given); random(n) is raw(n) * 2**-bits for bits <= 53."""
        return self._fill(n, out, np.uint64, _core.Output.raw, "n")

    def random_base2(self, m):
        """The next 2**m points; the total drawn must stay a power of two."""
        m = _count(m, "m")
        if m > _MAX_INDEX_BITS:
            raise ValueError(f"m must be at most {_MAX_INDEX_BITS}, got {m}")
        n = 2**m
        total = self.num_generated + n
        if total & (total - 1) != 0:
            raise ValueError(
                "The balance properties of Sobol' points require n to be a power of 2."
                f" {self.num_generated} points have been previously generated, then:"
                f" n={self.num_generated}+2**{m}={total}. If you still want to do this, the"
                " function 'Sobol.random()' can be used.")
        if total > self.maxn:
            raise ValueError(
                f"m: at most 2**{min(self.bits, _MAX_INDEX_BITS)} points can be generated;"
                f" {self.num_generated} have been generated, 2**{m} more go beyond.")
        return self.random(n)

    def integers(self, l_bounds, *, u_bounds=None, n=1, endpoint=False, workers=None):
        """The next n points mapped to integers in [l_bounds, u_bounds) (or up to u_bounds with
        `endpoint`): floor(l + x * (u - l)) of each coordinate x, as SciPy maps them."""
        if u_bounds is None:
            l_bounds, u_bounds = 0, l_bounds
        low = np.atleast_1d(l_bounds)
        high = np.atleast_1d(u_bounds)
        if not (np.issubdtype(low.dtype, np.integer) and np.issubdtype(high.dtype, np.integer)):
            raise ValueError("'u_bounds' and 'l_bounds' must be integers or array-like of integers")
        if endpoint:
            high = high + 1
        try:
            low, high = np.broadcast_arrays(low, high, np.empty(self.d))[:2]
        except ValueError:
            raise ValueError("'l_bounds' and 'u_bounds' must be broadcastable and respect the"
                             " sample dimension") from None
        if low.shape != (self.d,):
            raise ValueError("'l_bounds' and 'u_bounds' must be broadcastable and respect the"
                             " sample dimension")
        if np.any(low >= high):
            raise ValueError("Bounds are not consistent 'l_bounds' < 'u_bounds'")
        sample = self.random(n, workers=workers)
        sample *= high - low
        sample += low
        return np.floor(sample).astype(np.int64)

    def fast_forward(self, n):
        """Skips the next n points; returns the engine."""
        n = _count(n, "n")
        if self.num_generated + n > self.maxn:
            raise ValueError(
                f"n: fast-forwarding {n} points from {self.num_generated} goes beyond the"
                f" 2**{min(self.bits, _MAX_INDEX_BITS)} points of the engine")
        self.num_generated += n
        return self

    def reset(self):
        """Restarts at the first point (the same points again); returns the engine."""
        self.num_generated = 0
        return self

    # -- random access ---------------------------------------------------------------------------

    def points(self, indices):
        """The points of the listed indices (a 1-D array of whole numbers, in any order, repeats
        allowed) as a (len(indices), d) float64 array, as random() would give them at those
        positions. The engine's position does not move."""
        listed = _indices(indices, self.maxn)
        out = np.empty((listed.shape[0], self.d), order="F")
        self._generator.fill_indices(listed, out, _INTERVALS[self.interval], self._threads)
        return out


def _warn(message):
    """A UserWarning that points at the first caller outside this package."""
    frame, level = sys._getframe(1), 2
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_DIR):
        frame, level = frame.f_back, level + 1
    warnings.warn(message, stacklevel=level)


def _describe(value):
    if isinstance(value, np.ndarray):
        return f"a {value.dtype.name} array of shape {value.shape}"
    return repr(type(value).__name__)


def _indices(indices, limit):
    """The listed indices as float64 (exact below 2**53), checked to be whole and in range."""
    array = np.asarray(indices)
    if array.ndim == 0:
        array = array.reshape(1)
    if array.ndim != 1:
        raise ValueError(f"indices must be one-dimensional, got shape {array.shape}")
    if array.dtype.kind not in "iuf" and array.size:
        raise TypeError(f"indices must be integers, got {array.dtype.name}")
    if array.dtype.kind == "f" and not np.all(np.isfinite(array) & (array == np.floor(array))):
        raise ValueError("indices must be whole numbers; got values with fractions")
    if array.size and (array.min() < 0 or array.max() >= limit):
        raise ValueError(f"indices must be in [0, {limit}), got values from {array.min()}"
                         f" to {array.max()}")
    return np.ascontiguousarray(array, dtype=np.float64)


def generator_matrix(dim, bits, *, directions=None):
    """The bits-by-bits generator matrix of dimension `dim` (1-based) as uint8 0s and 1s.

    Column j holds the bits of direction number j (m_(j+1) * 2**(bits - 1 - j)), the most
    significant bit in row 0: the integer coordinate of index i (standard order) is the matrix
    times the bits of i, modulo 2."""
    dim = _integer(dim, "dim")
    bits = _integer(bits, "bits")
    path, available = _directions_file(directions)
    if not 1 <= dim <= available:
        raise ValueError(f"dim must be between 1 and {available}, got {dim}")
    if not 1 <= bits <= 64:
        raise ValueError(f"bits must be between 1 and 64, got {bits}")
    numbers = _core.PointSource(first_dimension=dim, dimensions=1, directions=path, gray=False,
                                bits=64, scramble=_core.Scramble.none, seed=0).table()[:bits, 0]
    rows = np.arange(bits, dtype=np.uint64)
    return ((numbers[np.newaxis, :] >> (np.uint64(63) - rows[:, np.newaxis])) & np.uint64(1)
            ).astype(np.uint8)
