"""Sobol points as Dask arrays: every chunk is computed on its own, from its first index and its
first dimension, and the whole equals the eager engine's output for the same arguments.

Examples
--------
>>> import sobol_points.dask
>>> array = sobol_points.dask.random(2, 2**20, chunks=2**18, seed=1)
>>> array.shape, array.numblocks
((1048576, 2), (4, 1))
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._arguments import _count
from ._engine import Sobol
from ._options import _point_source

if TYPE_CHECKING:
    import dask.array.core

    from ._typing import Directions, Integer, Interval, Order, Scramble, Seed

# The chunks of an (n, d) array, in any form that Dask takes.
_Chunks = Union[int, str, "tuple[Any, ...]"]

__all__ = ["random"]


def random(d: Integer, n: Integer, *, chunks: _Chunks, scramble: Scramble = True,
           seed: Seed = None, bits: Integer | None = None, order: Order = "gray",
           directions: Directions = None, interval: Interval = "half-open",
           threads: Integer | None = 1, interlace: Integer = 1) -> dask.array.core.Array:
    """The first n points of ``sobol_points.Sobol(d, ...)`` as a Dask array.

    Each chunk is made on its own from its first row and its first dimension (a chunk of columns
    from those dimensions alone), so the array equals the engine's ``random(n)`` whatever the
    chunks. The seed is fixed when the array is made (a generator or None gives one then), so
    every computation of the array gives the same points; so are the direction numbers of a
    ``directions`` file, which is read once, then.

    Parameters
    ----------
    d : int
        Dimensions, as for ``Sobol``.
    n : int
        Points, from index 0; the same checks and warning as ``Sobol.random(n)``.
    chunks : int, tuple or str
        The chunks, as Dask takes them: an int, a tuple of chunk sizes such as ``(2**16, d)``,
        or one tuple of sizes per axis.
    scramble, seed, bits, order, directions, interval, interlace
        As for ``Sobol``.
    threads : int
        Each chunk's thread count (1 by default: Dask runs chunks in parallel).

    Returns
    -------
    dask.array.Array
        An (n, d) float64 array.

    Examples
    --------
    >>> import sobol_points
    >>> import sobol_points.dask
    >>> array = sobol_points.dask.random(3, 2**10, chunks=(2**8, 2), seed=7)
    >>> array.chunks
    ((256, 256, 256, 256), (2, 1))
    >>> eager = sobol_points.Sobol(3, seed=7).random(2**10)
    >>> bool((array.compute() == eager).all())
    True
    """
    from dask.array import core

    count = _count(n, "n")
    engine = Sobol(d, scramble=scramble, seed=seed, bits=bits, order=order, threads=threads,
                   directions=directions, interval=interval, interlace=interlace)
    engine._take(count, "n")  # the same checks and warning as random(n)
    sizes = core.normalize_chunks(  # type: ignore[no-untyped-call]
        chunks, (count, engine.d), dtype=np.float64)
    if engine.d > 0 and 0 in sizes[1]:
        raise ValueError(f"chunks: every chunk needs at least one column, got {sizes[1]}")
    array: dask.array.core.Array = core.map_blocks(  # type: ignore[no-untyped-call]
        _chunk, engine._chunk_recipe(), dtype=np.float64, chunks=sizes,
        meta=np.empty((0, 0), dtype=np.float64))
    return array


def _chunk(recipe: tuple[dict[str, Any], int, int],
           block_info: dict[Any, Any] | None = None) -> npt.NDArray[np.float64]:
    """One chunk, from where it lies in the array and the engine's recipe (_chunk_recipe)."""
    assert block_info is not None  # (Dask passes it to a function that names it)
    (first_row, end_row), (first_col, end_col) = block_info[None]["array-location"]
    arguments, output, threads = recipe
    source = _point_source(arguments, first_col + 1, end_col - first_col)
    out = np.empty((end_row - first_row, end_col - first_col), order="F")
    source.fill_run(first_row, out, _core.Output(output), threads)
    return out
