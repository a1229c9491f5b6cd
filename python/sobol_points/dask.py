"""Sobol points as Dask arrays: every chunk is computed on its own, from its first index and its
first dimension, and the whole equals the eager engine's output for the same arguments."""

import numpy as np

from . import _core
from ._engine import Sobol

__all__ = ["random"]


def random(d, n, *, chunks, scramble=True, seed=None, bits=None, order="gray", directions=None,
           interval="half-open", threads=1):
    """The first n points of ``sobol_points.Sobol(d, ...)`` as an (n, d) float64 ``dask.array``.

    ``chunks`` is taken as Dask takes it (an int, a tuple such as ``(2**16, d)``, or one tuple of
    sizes per axis); a chunk of columns is made from those dimensions alone. The seed is fixed
    when the array is made (a generator or None gives one then), so every computation of the
    array gives the same points. ``threads`` is each chunk's thread count."""
    import dask.array as da

    engine = Sobol(d, scramble=scramble, seed=seed, bits=bits, order=order, threads=threads,
                   directions=directions, interval=interval)
    engine._take(n, "n")  # the same checks and warning as random(n)
    return da.map_blocks(_chunk, engine._chunk_recipe(), dtype=np.float64,
                         chunks=da.core.normalize_chunks(chunks, (n, d), dtype=np.float64),
                         meta=np.empty((0, 0), dtype=np.float64))


def _chunk(recipe, block_info=None):
    """One chunk, from where it lies in the array and the engine's recipe (_chunk_recipe)."""
    (first_row, end_row), (first_col, end_col) = block_info[None]["array-location"]
    arguments, output, threads = recipe
    source = _core.PointSource(first_dimension=first_col + 1, dimensions=end_col - first_col,
                               **{**arguments, "scramble": _core.Scramble(arguments["scramble"])})
    out = np.empty((end_row - first_row, end_col - first_col), order="F")
    source.fill_run(first_row, out, _core.Output(output), threads)
    return out
