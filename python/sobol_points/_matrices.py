"""The generating matrices of a point set's dimensions, as bit matrices."""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

from . import _core
from ._arguments import _dimension, _integer, _interlace
from ._point_sets import _point_set

if TYPE_CHECKING:
    from ._typing import Directions, Integer

__all__ = ["generator_matrix"]


def generator_matrix(dim: Integer, bits: Integer, *, directions: Directions = None,
                     interlace: Integer = 1) -> npt.NDArray[np.uint8]:
    """The generator matrix of one dimension.

    Column j holds the bits of direction number j (m_(j+1) * 2**(bits - 1 - j)), the most
    significant bit in row 0: the integer coordinate of index i (standard order) is the matrix
    times the bits of i, modulo 2.

    Parameters
    ----------
    dim : int
        The dimension, 1-based (dimension 1 is the identity).
    bits : int
        The matrix's size, 1 to 64.
    directions : path or numpy.ndarray, optional
        A direction-number file or a net's columns, as for ``Sobol``, instead of the embedded
        numbers.
    interlace : int
        The order of interlacing, as for ``Sobol``.

    Returns
    -------
    numpy.ndarray
        A (bits, bits) uint8 array of 0s and 1s.

    Examples
    --------
    >>> import sobol_points
    >>> sobol_points.generator_matrix(2, 4)
    array([[1, 1, 1, 1],
           [0, 1, 0, 1],
           [0, 0, 1, 1],
           [0, 0, 0, 1]], dtype=uint8)
    """
    dim = _integer(dim, "dim")
    bits = _integer(bits, "bits")
    interlace = _interlace(interlace)
    source, available, _ = _point_set(directions, interlace)
    _dimension(dim, "dim", 1, available, interlace)
    if not 1 <= bits <= 64:
        raise ValueError(f"bits must be between 1 and 64, got {bits}")
    numbers = _core.PointSource(first_dimension=dim, dimensions=1, directions=source, gray=False,
                                bits=64, scramble=_core.Scramble.none, seed=0,
                                interlace=interlace).table()[:bits, 0]
    rows = np.arange(bits, dtype=np.uint64)
    return ((numbers[np.newaxis, :] >> (np.uint64(63) - rows[:, np.newaxis])) & np.uint64(1)
            ).astype(np.uint8)
