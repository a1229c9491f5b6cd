"""The engine: Sobol points as NumPy arrays, with the methods and meanings of SciPy's QMC
engines."""

from __future__ import annotations

import copy
import threading
from typing import TYPE_CHECKING, Any, ClassVar, TypeVar

import numpy as np
import numpy.typing as npt

from . import _core, _optimize
from ._arguments import _MAX_INDEX_BITS, _count, _scramble_kind, _seed, _workers
from ._arrays import _check_out, _indices, _integer_bounds, _scaled_integers
from ._options import _INTERVALS, _ORDERS, _options, _point_source
from ._point_sets import _Source
from ._sequence import _Sequence

if TYPE_CHECKING:
    from ._typing import Directions, Integer, Interval, Order, Scramble, Seed

__all__ = ["Sobol"]

_Engine = TypeVar("_Engine", bound="Sobol")


class Sobol(_Sequence):
    """Sobol points in d dimensions, in base 2.

    The engine keeps SciPy's meanings: ``random(n)`` returns the next n points as an (n, d)
    array of float64 in [0, 1), ``random_base2(m)`` the next 2**m, ``integers`` maps them to
    integers, ``fast_forward(n)`` skips n points and ``reset()`` restarts. A count that is not a
    power of two breaks the balance properties of the points and is warned about. Arrays are
    Fortran-ordered (each dimension contiguous).

    Parameters
    ----------
    d : int
        Dimensions, 0 up to the direction numbers' count (21201 embedded).
    scramble : bool or str
        ``True`` (a linear matrix scramble plus a digital shift, as SciPy), ``"lms+shift"`` (the
        same), ``"lms"``, ``"shift"``, ``"owen"`` (nested uniform scrambling) or ``False``.
        ``"lms"`` alone keeps point 0 at 0 in every dimension for every seed, so its estimates
        are biased and an inverse normal CDF of point 0 is -inf: use ``"lms+shift"``.
    bits : int, optional
        Bits of each coordinate, 1 to 64: values are multiples of 2**-bits (of 2**-53 at most,
        the precision of a double) and at most 2**min(bits, 53) points can be drawn. Default 53.
    seed : None, int, numpy.random.Generator or numpy.random.RandomState
        The randomization's seed: an int (or NumPy integer) in [0, 2**64) is used as it is, a
        larger one is hashed to 64 bits by
        ``numpy.random.SeedSequence(seed).generate_state(1, numpy.uint64)``; a generator (or
        None: a new one) draws one.
    order : {"gray", "standard"}
        Index order of the points. Gray-code order is SciPy's and the fastest.
    threads : int, optional
        Threads that fill arrays (1 to 1024); None uses every core. The points do not depend on
        it.
    directions : path or numpy.ndarray, optional
        A file of direction numbers or of a net in the format that its first line names
        (<direction formats>; any other first line is the header line of <default format>: then
        "d s a m_1 ... m_s" per dimension) instead of the embedded numbers; or a net's
        generating matrices as a 2-D array of unsigned integers, row j holding the k columns of
        dimension j + 1 as 64-bit words with the matrix's row 1 in the most significant bit. A
        net of k columns has 2**k points.
        A file is read once, here: one that cannot be opened or read raises the system's
        OSError (FileNotFoundError, ...), a text that cannot be read
        ``sobol_points.DirectionFileError``, each naming the file.
    interlace : int
        Higher-order points, 1 to 8: dimension j interlaces the digits of dimensions
        interlace * (j - 1) + 1 .. interlace * j of the set. Default 1.
    interval : {"half-open", "open"}
        ``"open"`` makes every value the centre of its cell, strictly inside (0, 1).
    optimization : {None, "random-cd", "lloyd"}
        Post-processing of every sample that ``random`` (and so ``random_base2`` and
        ``integers``) returns, as SciPy's: ``"random-cd"`` swaps coordinates between points
        while that lowers the centred discrepancy (never above the plain sample's);
        ``"lloyd"`` moves the points by Lloyd's iterations towards a centroidal Voronoi
        tessellation (never a higher quantization energy than the plain sample's). Names in any
        case. An optimized sample is no longer a net: it loses the balance and the
        stratification of the points, which ``raw`` and ``points`` keep.

    Returns
    -------
    Sobol
        An engine at its first point.

    Attributes
    ----------
    d : int
        The dimensions.
    num_generated : int
        Points drawn (or skipped) so far: the index of the next point.
    maxn : int
        The number of points the engine can draw, 2**min(bits, 53).
    seed : int
        The 64-bit seed of the randomization (drawn at construction when none was given).

    Notes
    -----
    Copies (``copy.deepcopy``, ``pickle``) continue the same run from the same position. One
    engine may be shared by threads: each call takes the next range of points, and a call that
    fails gives it back only if nothing has moved the engine since, so that ranges never
    overlap.

    See Also
    --------
    generator_matrix : the matrix from which a dimension's points are made.
    sobol_points.dask.random : the same points as a Dask array.

    Examples
    --------
    >>> import sobol_points
    >>> engine = sobol_points.Sobol(2, scramble=False)
    >>> engine.random(4)
    array([[0.  , 0.  ],
           [0.5 , 0.5 ],
           [0.75, 0.25],
           [0.25, 0.75]])
    >>> engine.num_generated
    4

    A scrambled engine gives the same points for the same seed, whatever the thread count:

    >>> a = sobol_points.Sobol(5, seed=7, threads=1).random_base2(12)
    >>> b = sobol_points.Sobol(5, seed=7, threads=4).random_base2(12)
    >>> bool((a == b).all())
    True
    """

    #: The dimensions of the embedded direction numbers.
    MAXDIM: ClassVar[int] = _core.max_dimensions

    d: int
    scramble: str | None
    bits: int
    order: str
    interval: str
    #: The point set as it was given: None (the embedded numbers), a file's path, or a copy of
    #: the array of matrix columns.
    directions: str | npt.NDArray[np.uint64] | None
    interlace: int
    optimization: str | None
    threads: Integer | None
    rng_seed: Seed
    rng: np.random.Generator | np.random.RandomState
    seed: int
    maxn: int
    num_generated: int

    def __init__(self, d: Integer, *, scramble: Scramble = True, bits: Integer | None = None,
                 seed: Seed = None, order: Order = "gray", threads: Integer | None = None,
                 directions: Directions = None, interval: Interval = "half-open",
                 optimization: str | None = None, interlace: Integer = 1) -> None:
        options = _options(d, scramble, bits, order, interval, optimization, interlace,
                           directions, threads)
        self.optimization = options.optimization
        self.scramble = options.scramble
        self._threads = options.threads
        self.rng_seed = copy.deepcopy(seed)  # (as SciPy's engines keep it, before any draw)
        self.rng, self.seed = _seed(seed)
        self.d = options.d
        self.bits = options.bits
        self.order = options.order
        self.interval = options.interval
        self.directions = options.directions
        self.interlace = options.interlace
        self.threads = threads
        self._index_bits = options.index_bits
        self.maxn = 2 ** self._index_bits
        self._source: _Source = options.source
        self._start()
        self._children = 0  # engines spawned so far (guarded by the lock)
        self._generator_kind = options.kind
        self._prepare()

    def _prepare(self) -> None:
        """What every call uses, made once from the options (and again for a copy): the compiled
        source and the kind of doubles it makes."""
        self._generator = self._point_source()
        self._output = _INTERVALS[self.interval]

    def _point_source(self, first_dimension: int = 1,
                      dimensions: int | None = None) -> _core.PointSource:
        """The compiled source of dimensions first_dimension .. first_dimension + dimensions - 1
        (every dimension by default) of this engine's points."""
        return _point_source(self._chunk_recipe()[0], first_dimension,
                             self.d if dimensions is None else dimensions)

    def _chunk_recipe(self) -> tuple[dict[str, Any], int, int]:
        """What a chunk of this engine's points needs, as plain values that pickle (for Dask's
        workers and for copies): the keyword arguments of ``_core.PointSource`` but the
        columns' (the scramble as an int), then the fill's output kind and thread count. A file's
        numbers are in it as columns, read once when the engine was made."""
        return (dict(directions=self._source, gray=_ORDERS[self.order], bits=self.bits,
                     scramble=int(self._generator_kind), seed=self.seed,
                     interlace=self.interlace),
                int(_INTERVALS[self.interval]), self._threads)

    def __getstate__(self) -> dict[str, Any]:
        state = self.__dict__.copy()
        # A copy holds the direction numbers themselves (_source): no file is read again.
        del state["_lock"], state["_generator"], state["_generator_kind"], state["_output"]
        return state

    def __setstate__(self, state: dict[str, Any]) -> None:
        self.__dict__.update(state)
        self.__dict__.setdefault("_children", 0)
        self._lock = threading.Lock()
        self._generator_kind = _scramble_kind(self.scramble or False)[1]
        self._prepare()

    def __repr__(self) -> str:
        # The point set and its options where they are not the defaults: an array of matrix
        # columns by its shape, a file by its path.
        extra = ""
        if isinstance(self.directions, np.ndarray):
            rows, columns = self.directions.shape
            extra += f", directions=<array of {rows} x {columns} matrix columns>"
        elif self.directions is not None:
            extra += f", directions={self.directions!r}"
        if self.interlace != 1:
            extra += f", interlace={self.interlace}"
        if self.interval != "half-open":
            extra += f", interval={self.interval!r}"
        if self.optimization is not None:
            extra += f", optimization={self.optimization!r}"
        return (f"sobol_points.Sobol({self.d}, scramble={self.scramble or False!r},"
                f" bits={self.bits}, order={self.order!r}{extra},"
                f" num_generated={self.num_generated})")

    # -- the sequence ----------------------------------------------------------------------------

    def _fill(self, n: object, out: npt.NDArray[Any] | None, dtype: type[np.generic],
              output: _core.Output, name: str,
              workers: object = None) -> tuple[npt.NDArray[Any], int]:
        """Fills the next n points; returns the array and the index of its first point. The
        range is taken before the fill, so that calls from several threads get consecutive
        ranges; a call that fails or is interrupted (Ctrl-C) gives its range back unless the
        position has moved since (an `out` may then be partly written)."""
        count = _count(n, name)
        if out is not None:
            _check_out(out, dtype, (count, self.d))
        threads = self._threads if workers is None else _workers(workers)
        first, move = self._claim(count, name)
        try:
            if out is None:
                return self._generator.draw(first, count, output, threads), first
            self._generator.fill_run(first, out, output, threads)
        except BaseException:
            self._give_back(first, move)
            raise
        return out, first

    def random(self, n: Integer = 1, *, out: npt.NDArray[np.float64] | None = None,
               workers: Integer | None = None) -> npt.NDArray[np.float64]:
        """The next n points as doubles.

        Parameters
        ----------
        n : int
            Points to draw. The balance properties need n to be a power of two: another count
            from a fresh engine is warned about.
        out : numpy.ndarray, optional
            A writable, aligned float64 array of shape (n, d) to fill instead of a new one; any
            layout whose elements do not overlap, negative strides included, Fortran order
            (each dimension contiguous) being the fastest.
        workers : int, optional
            SciPy's name for this call's threads (-1: every core); by default the engine's
            ``threads``.

        Returns
        -------
        numpy.ndarray
            An (n, d) float64 array (``out`` itself if given, else Fortran-ordered) of values
            in [0, 1) (in (0, 1) with ``interval="open"``), multiples of 2**-min(bits, 53).
            An interrupted call (Ctrl-C) leaves the engine where it was, with ``out`` possibly
            partly written. With an ``optimization``, the sample is optimized (in ``out``).

        Examples
        --------
        >>> import numpy as np
        >>> import sobol_points
        >>> engine = sobol_points.Sobol(2, scramble=False)
        >>> engine.random(2)
        array([[0. , 0. ],
               [0.5, 0.5]])
        >>> out = np.empty((2, 2), order="F")
        >>> engine.random(2, out=out) is out
        True
        >>> out
        array([[0.75, 0.25],
               [0.25, 0.75]])
        """
        if out is None and workers is None and self.optimization is None and type(n) is int:
            # The common call: every check but the count's was made with the engine.
            claim = self._claim_quietly(n)
            if claim is not None:
                try:
                    return self._generator.draw(claim[0], n, self._output, self._threads)
                except BaseException:
                    self._give_back(*claim)
                    raise
        sample, first = self._fill(n, out, np.float64, self._output, "n", workers)
        if self.optimization is None:
            return sample
        # The optimization's own seed: the engine's, and where in the sequence the sample starts.
        seed = int(np.random.SeedSequence([self.seed, first]).generate_state(1, np.uint64)[0])
        threads = self._threads if workers is None else _workers(workers)
        try:
            if not sample.flags.f_contiguous:
                sample[...] = _optimize.optimize(self.optimization, np.asfortranarray(sample),
                                                 seed, threads)
                return sample
            return _optimize.optimize(self.optimization, sample, seed, threads)
        except BaseException:  # interrupted (Ctrl-C): the engine stays where it was, as in _fill
            with self._lock:
                if self.num_generated == first + len(sample):
                    self.num_generated = first
            raise

    def _normal(self, n: int) -> npt.NDArray[np.float64]:
        """The standard normals of the next n points, an (n, d) array in C order: the inverse
        normal CDF of their doubles in (0, 1) whatever ``interval``, made in the core piece by
        piece while each is in cache (no optimization is applied). The normals of
        MultivariateNormalQMC and BrownianMotion on an engine of the open interval."""
        count = _count(n, "n")
        out = np.empty((count, self.d), dtype=np.float64)
        return self._fill(count, out, np.float64, _core.Output.normal, "n")[0]

    def _paths(self, motion: _core.BrownianMotion, n: int) -> npt.NDArray[np.float64]:
        """The paths of `motion` of the next n points, an (n, motion.dimensions) array in C
        order, fused in the core (BrownianMotion::pathsAt): each piece's points, normals and
        paths are made in one worker's cache. The paths of BrownianMotion.random on an engine
        of the open interval."""
        count = _count(n, "n")
        out = np.empty((count, motion.dimensions), dtype=np.float64)
        first, move = self._claim(count, "n")
        try:
            self._generator.fill_paths(motion, first, out, self._threads)
        except BaseException:
            self._give_back(first, move)
            raise
        return out

    def raw(self, n: Integer = 1, *,
            out: npt.NDArray[np.uint64] | None = None) -> npt.NDArray[np.uint64]:
        """The next n points as their integer coordinates.

        Parameters
        ----------
        n : int
            Points to draw, as for ``random``.
        out : numpy.ndarray, optional
            A writable, aligned uint64 array of shape (n, d) to fill instead of a new one, in
            any layout as for ``random``.

        Returns
        -------
        numpy.ndarray
            An (n, d) uint64 array (``out`` itself if given, else Fortran-ordered) of values
            below 2**bits: for bits <= 53, ``random(n)`` is ``raw(n) * 2**-bits``.

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.Sobol(3, scramble=False, bits=4).raw(4)
        array([[ 0,  0,  0],
               [ 8,  8,  8],
               [12,  4,  4],
               [ 4, 12, 12]], dtype=uint64)
        """
        if out is None and type(n) is int:
            claim = self._claim_quietly(n)
            if claim is not None:
                try:
                    return self._generator.draw(claim[0], n, _core.Output.raw, self._threads)
                except BaseException:
                    self._give_back(*claim)
                    raise
        return self._fill(n, out, np.uint64, _core.Output.raw, "n")[0]

    def random_base2(self, m: Integer) -> npt.NDArray[np.float64]:
        """The next 2**m points, keeping the balance properties.

        Parameters
        ----------
        m : int
            The base-2 logarithm of the count, 0 to 53. The total drawn, ``num_generated +
            2**m``, must stay a power of two (``random`` draws any count).

        Returns
        -------
        numpy.ndarray
            A (2**m, d) float64 array, as ``random(2**m)`` gives it.

        Examples
        --------
        >>> import sobol_points
        >>> engine = sobol_points.Sobol(3, seed=1)
        >>> engine.random_base2(4).shape
        (16, 3)
        >>> engine.random_base2(4).shape  # 32 in all, still a power of two
        (16, 3)
        """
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
                f"m: at most 2**{self._index_bits} points can be generated;"
                f" {self.num_generated} have been generated, 2**{m} more go beyond."
                + (" Consider increasing `bits`."
                   if self.bits == self._index_bits < _MAX_INDEX_BITS else ""))
        return self.random(n)

    def integers(self, l_bounds: npt.ArrayLike, *, u_bounds: npt.ArrayLike | None = None,
                 n: Integer = 1, endpoint: bool = False,
                 workers: Integer | None = None) -> npt.NDArray[np.int64]:
        """The next n points mapped to integers, as SciPy maps them.

        Coordinate x of a dimension with bounds l and u becomes floor(l + x * (u - l)).

        Parameters
        ----------
        l_bounds : int or array_like of int
            The lowest value of each dimension (one for all, or d of them); the highest value
            (exclusive) if ``u_bounds`` is not given, with a lowest value of 0.
        u_bounds : int or array_like of int, optional
            The value above the highest of each dimension (or the highest with ``endpoint``).
        n : int
            Points to draw, as for ``random``.
        endpoint : bool
            If true, ``u_bounds`` itself can be drawn.
        workers : int, optional
            This call's threads, as for ``random``.

        Returns
        -------
        numpy.ndarray
            An (n, d) int64 array with values in [l_bounds, u_bounds).

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.Sobol(2, scramble=False).integers(10, n=4)
        array([[0, 0],
               [5, 5],
               [7, 2],
               [2, 7]])
        """
        low, high = _integer_bounds(l_bounds, u_bounds, endpoint, self.d)
        sample = self.random(n, workers=workers)
        return _scaled_integers(sample, low, high)

    def fast_forward(self: _Engine, n: Integer) -> _Engine:
        """Skips the next n points.

        Parameters
        ----------
        n : int
            Points to skip; ``num_generated + n`` may not exceed ``maxn``.

        Returns
        -------
        Sobol
            The engine itself.

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.Sobol(2, scramble=False).fast_forward(2).random(2)
        array([[0.75, 0.25],
               [0.25, 0.75]])
        """
        count = _count(n, "n")
        with self._lock:
            if self.num_generated + count > self.maxn:
                raise ValueError(
                    f"n: fast-forwarding {count} points from {self.num_generated} goes beyond"
                    f" the 2**{self._index_bits} points of the engine")
            self._move_to(self.num_generated + count)
        return self

    def reset(self: _Engine) -> _Engine:
        """Restarts at the first point: the engine gives the same points again.

        Returns
        -------
        Sobol
            The engine itself.

        Examples
        --------
        >>> import sobol_points
        >>> engine = sobol_points.Sobol(4, seed=3)
        >>> first = engine.random(8)
        >>> bool((engine.reset().random(8) == first).all())
        True
        """
        with self._lock:
            self._move_to(0)
        return self

    def spawn(self: _Engine, n: Integer) -> list[_Engine]:
        """n independent engines of the same options, for replicas that need no seeds of their
        own.

        As NumPy's ``SeedSequence.spawn`` derives its children, the seed of each is a hash of
        this engine's seed and of the child's number among all the children that this engine
        has spawned (a second call gives n new ones): no two children, nor a child and its
        parent, nor a child and an engine of a seed that a user might pick, share their
        randomization. The children are those of the C++ engine's ``spawn`` of the same
        options (the same seeds, the same points); each starts at its first point, and
        ``reset`` does not bring back children already spawned.

        Parameters
        ----------
        n : int
            The number of engines.

        Returns
        -------
        list of Sobol
            The children, in order; child c has the seed ``spawn_seed(seed, c)`` of
            docs/engine.md.

        Examples
        --------
        >>> import sobol_points
        >>> parent = sobol_points.Sobol(2, seed=5)
        >>> first, second = parent.spawn(2)
        >>> bool((first.random(4) == second.random(4)).all())
        False
        >>> third, = parent.spawn(1)
        >>> third.seed == sobol_points.Sobol(2, seed=5).spawn(3)[2].seed
        True
        """
        count = _count(n, "n")
        with self._lock:
            first = self._children
            self._children += count
        return [self._child(_core.spawn_seed(self.seed, c)) for c in range(first, first + count)]

    @property
    def _init_quad(self) -> dict[str, Any]:
        """The options that SciPy's ``qmc_quad`` remakes this engine from for each of its
        estimates, as ``type(engine)(seed=..., **engine._init_quad)``: the same point set and
        options, scrambled (``True``) if this engine is not."""
        return dict(d=self.d, scramble=self.scramble or True, bits=self.bits, order=self.order,
                    threads=self.threads, directions=self.directions, interval=self.interval,
                    optimization=self.optimization, interlace=self.interlace)

    def _child(self: _Engine, seed: int) -> _Engine:
        """An engine of these options and of `seed`, at its first point, with no children."""
        state = self.__getstate__()
        state.update(seed=seed, rng_seed=seed, rng=np.random.default_rng(seed), num_generated=0,
                     _moves=0, _children=0)
        child = object.__new__(type(self))
        child.__setstate__(state)
        return child

    # -- random access ---------------------------------------------------------------------------

    def points(self, indices: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """The points of the listed indices, as ``random`` would give them at those positions.

        The engine's position (``num_generated``) does not move.

        Parameters
        ----------
        indices : array_like
            A 1-D array (or a scalar) of whole numbers in [0, maxn), in any order, repeats
            allowed; integers or floats with no fraction.

        Returns
        -------
        numpy.ndarray
            A (len(indices), d) Fortran-ordered float64 array: row k is point ``indices[k]``.

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.Sobol(2, scramble=False).points([0, 3, 1])
        array([[0.  , 0.  ],
               [0.25, 0.75],
               [0.5 , 0.5 ]])
        >>> engine = sobol_points.Sobol(3, scramble="owen", seed=5)
        >>> bool((engine.points([2**40]) == engine.fast_forward(2**40).random(1)).all())
        True
        """
        listed = _indices(indices, self.maxn)
        out = np.empty((listed.shape[0], self.d), order="F")
        self._generator.fill_indices(listed, out, self._output, self._threads)
        return out


# The docstring names the file formats of the library's table.
if Sobol.__doc__:
    _named = ['"# %s"' % name for name in _core.direction_formats[1:]]
    Sobol.__doc__ = Sobol.__doc__.replace(
        "<direction formats>", ", ".join(_named[:-1]) + " or " + _named[-1]).replace(
        "<default format>", _core.direction_formats[0])
    del _named
