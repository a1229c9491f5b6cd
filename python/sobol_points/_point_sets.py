"""Point sets as the core takes them: the embedded numbers, a file's numbers (read once, here),
or a net's matrix columns."""

from __future__ import annotations

import os
from typing import Any, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._arguments import _MAX_INDEX_BITS, _describe

# A point set as the core takes it: the embedded numbers (None), a file's parsed numbers, or a
# net's matrix columns.
_Source = Union[None, _core.DirectionNumbers, npt.NDArray[np.uint64]]


def _path(directions: Any) -> str:
    """The path that `directions` names, as a str (bytes are decoded as the file system does)."""
    try:
        return os.fsdecode(directions)
    except TypeError:
        raise TypeError("directions must be a path or a 2-D array of matrix columns, got"
                        f" {_describe(directions)}") from None


def _direction_file(path: str) -> _core.DirectionNumbers:
    """The numbers of a direction file, which is read once, whatever it is (a pipe, /dev/stdin),
    and at most one byte past the reader's limit. A file that cannot be read raises the OSError
    of the system (FileNotFoundError, ...) naming it; a fault in its text, DirectionFileError
    naming it and the line."""
    limit = _core.max_direction_text_bytes
    with open(path, "rb") as file:
        try:
            text = file.read(limit + 1)
        except OSError as error:
            raise OSError(error.errno, error.strerror, path) from None
    try:
        return _core.DirectionNumbers(text)
    except _core.DirectionFileError as error:
        raise _core.DirectionFileError(f"{path}: {error}") from None


def _point_set(directions: object, interlace: int = 1) -> tuple[_Source, int, int]:
    """The set that `directions` names, as the core takes it, with its dimensions once
    interlaced with order `interlace` (already checked) and its index bits (a net of k columns
    has 2**k points). A file is read here, once."""
    if directions is None:
        return None, _core.max_dimensions // interlace, _MAX_INDEX_BITS
    if isinstance(directions, np.ndarray):
        if directions.ndim != 2 or directions.dtype.kind not in "ui" or not directions.size:
            raise ValueError("directions: a 2-D array of unsigned integers, one row of matrix"
                             f" columns per dimension, got {_describe(directions)}")
        if directions.dtype.kind == "i" and directions.min() < 0:
            raise ValueError("directions: matrix columns must be non-negative")
        # A copy of its own: the caller's later edits change neither the engine's copies nor
        # its Dask chunks.
        columns: npt.NDArray[np.uint64] = np.array(directions, dtype=np.uint64, order="C")
        columns.flags.writeable = False
        try:
            dims, bits = _core.point_set_size(columns)
        except ValueError as error:
            raise ValueError(f"directions: {error}") from None
        return columns, dims // interlace, min(bits, _MAX_INDEX_BITS)
    numbers = _direction_file(_path(directions))
    return numbers, numbers.dimensions // interlace, min(numbers.columns, _MAX_INDEX_BITS)
