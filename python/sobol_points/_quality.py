"""What a point set is worth: discrepancies of samples and t-values of nets."""

from __future__ import annotations

import warnings
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

from . import _core
from ._arguments import _MAX_THREADS, _count, _dimension, _integer, _interlace, _threads
from ._point_sets import _point_set

if TYPE_CHECKING:
    from ._typing import Directions, Integer, Method

__all__ = ["discrepancy", "tvalues"]

_METHODS = ("CD", "WD", "MD", "L2-star")


def _workers(workers: object) -> int:
    workers = _integer(workers, "workers")
    if workers == -1:
        return 0
    if not 1 <= workers <= _MAX_THREADS:
        raise ValueError(f"Invalid number of workers: must be -1 or > 0 (and at most"
                         f" {_MAX_THREADS}), got {workers}")
    return workers


def discrepancy(sample: npt.ArrayLike, *, iterative: bool = False, method: Method = "CD",
                workers: Integer = 1) -> float:
    """The discrepancy of a sample in [0, 1]^d, as SciPy's ``scipy.stats.qmc.discrepancy``.

    Computed in double-double sums, the same to the bit for every `workers`, in O(n^2 d) work
    that Ctrl-C stops. The error against the exact value D of the formula is at most
    ``2**-52 * D + (r + 1) * d * 2**-53 * P`` for coordinates that are multiples of 2**-53 (as
    random doubles and points of up to 53 bits are), P the formula's pair term (about
    (13/12)**d for CD on a good set) and r = 2 (CD, WD), 5 (MD) or 0 (L2-star, of its square):
    where the formula's terms cancel (P/D of 1e4 to 1e6 for 1024 points in a few dimensions)
    that allows 1e-12 relative and more. The errors measured (256 to 2048 points) stay below
    a tenth of it: at most 3e-12 relative in 2 dimensions, 5e-14 in 10 and 4e-15 in 20, where
    SciPy's plain sums lose far more.

    Parameters
    ----------
    sample : array_like
        An (n, d) array of points in [0, 1]^d.
    iterative : bool
        The value from which ``update_discrepancy`` adds one more point (n + 1 in the weights).
    method : {"CD", "WD", "MD", "L2-star"}
        The centred, wrap-around or mixture discrepancy, each a squared L2 norm, or the star
        L2 discrepancy, the square root of its formula (the L2 norm itself), as SciPy gives
        each.
    workers : int
        Threads (-1: every core); the value does not depend on them.

    Returns
    -------
    float
        The discrepancy; lower is more uniform. ``inf``, with a RuntimeWarning, where the
        formula's terms (products of one factor per dimension, up to 1.5**d for CD and WD and
        1.875**d for MD) leave the range of a double: beyond some 1100 to 1700 dimensions.

    Examples
    --------
    >>> import sobol_points
    >>> x = sobol_points.Sobol(2, scramble=False).random_base2(4)
    >>> bool(sobol_points.discrepancy(x) < sobol_points.discrepancy(x[:8] * 0.5))
    True
    """
    sample = np.asarray(sample, dtype=np.float64)
    if sample.ndim != 2:
        raise ValueError("Sample is not a 2D array")
    # (a NaN fails both comparisons: it is not in the cube either)
    if sample.size == 0 or not (sample.max() <= 1.0 and sample.min() >= 0.0):
        if sample.size == 0:
            raise ValueError("Sample is empty")
        raise ValueError("Sample is not in unit hypercube")
    if method not in _METHODS:
        raise ValueError(f"{method!r} is not a valid method. It must be one of {set(_METHODS)!r}")
    threads = _workers(workers)
    if sample.strides[0] % 8 or sample.strides[1] % 8 or not sample.flags.aligned:
        sample = np.ascontiguousarray(sample)
    value = _core.discrepancy(sample, method, bool(iterative), threads)
    if value == np.inf:
        warnings.warn(f"The {method} discrepancy of {sample.shape[1]} dimensions overflows: the"
                      f" products of its factors, one per dimension, go beyond the range of a"
                      f" double, and inf is returned. Measure fewer dimensions (a subset of the"
                      f" columns, or the low-dimensional projections).", RuntimeWarning,
                      stacklevel=2)
    return value


def tvalues(d: Integer, m: Integer, *, projections: Integer = 2, directions: Directions = None,
            interlace: Integer = 1, threads: Integer | None = None) -> npt.NDArray[np.int64]:
    """The exact t-values of the first 2**m points of every pair (or triple) of dimensions 1..d.

    The t-value is the least t such that every elementary box of volume 2**(t - m) holds exactly
    2**t of the points; it is computed from the generating matrices by elimination over GF(2),
    for the embedded set, a net from a file or an array, and their interlacings alike.

    Parameters
    ----------
    d : int
        The projections of dimensions 1..d are measured.
    m : int
        The points measured: the first 2**m (at most 64).
    projections : {2, 3}
        Pairs or triples.
    directions : str, os.PathLike or numpy.ndarray, optional
        The point set instead of the embedded one, as ``Sobol`` takes it: a file in any of the
        formats of the reader, or a 2-D array of unsigned integers with one row of matrix
        columns per dimension. A net of k columns measures m <= k only.
    interlace : int
        The interlacing order (1 to 8): dimension j of the measured set interlaces the digits
        of dimensions interlace*(j-1)+1 .. interlace*j of the set, as in ``Sobol``.
    threads : int, optional
        The threads that share the projections (None: every core).

    Returns
    -------
    numpy.ndarray
        An int64 array with one row ``[i, j, t]`` (or ``[i, j, k, t]``) per projection,
        dimensions 1-based, i < j (< k), in lexicographic order, as ``sobol tvalues`` writes
        them.

    Examples
    --------
    >>> import sobol_points
    >>> sobol_points.tvalues(3, 10)
    array([[1, 2, 0],
           [1, 3, 1],
           [2, 3, 1]])
    """
    d = _count(d, "d")
    m = _count(m, "m")
    interlace = _interlace(interlace)
    source, available, _ = _point_set(directions, interlace)
    _dimension(d, "d", 1, available, interlace)
    if m > 64:
        raise ValueError(f"m must be at most 64, got {m}")
    projections = _integer(projections, "projections")
    if projections not in (2, 3):
        raise ValueError(f"projections must be 2 or 3, got {projections!r}")
    t = _core.tvalues(d, m, projections, source, interlace, _threads(threads))
    index = np.array(np.triu_indices(d, 1) if projections == 2 else _triples(d),
                     dtype=np.int64).reshape(projections, -1)
    return np.column_stack([index.T + 1, t.astype(np.int64)])


def _triples(d: int) -> npt.NDArray[np.int64]:
    """The index arrays of every triple i < j < k < d in lexicographic order, built per i."""
    parts = []
    for i in range(d - 2):
        j, k = np.triu_indices(d - i - 1, 1)
        parts.append(np.stack([np.full(j.shape, i), j + i + 1, k + i + 1]))
    return np.concatenate(parts, axis=1) if parts else np.empty((3, 0), dtype=np.int64)
