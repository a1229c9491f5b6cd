"""The options of an engine, checked once when it is made: each refusal names the option and its
bounds. Every call of the engine then relies on them."""

from __future__ import annotations

from typing import Any, NamedTuple

import numpy as np

from . import _core, _optimize
from ._arguments import _integer, _interlace, _scramble_kind, _threads
from ._point_sets import _path, _point_set, _Source

_ORDERS = {"gray": True, "standard": False}
_INTERVALS = {"half-open": _core.Output.half_open, "open": _core.Output.open}


class _Options(NamedTuple):
    d: int
    scramble: str | None  # the scramble's name (None: unscrambled)
    kind: _core.Scramble  # and its kind in the library's table
    bits: int
    index_bits: int  # the bits of an index: 2**index_bits points exist
    order: str
    interval: str
    optimization: str | None
    interlace: int
    threads: int  # the thread count of a fill (0: every core)
    # The point set as the user gave it (None, a file's path, or the array's copy), and as the
    # core takes it (a file's numbers read once, as columns).
    directions: str | Any | None
    source: _Source


def _options(d: object, scramble: object, bits: object, order: object, interval: object,
             optimization: str | None, interlace: object, directions: object,
             threads: object) -> _Options:
    """The engine's options checked, in the order that its refusals are made."""
    if isinstance(d, (bool, np.bool_)) or not isinstance(d, (int, np.integer)):
        raise ValueError(f"d must be a non-negative integer, got {d!r}")
    interlace = _interlace(interlace)
    source, available, index_bits = _point_set(directions, interlace)
    which = "the dimensions of the direction numbers" + (
        f" interlaced with order {interlace}" if interlace > 1 else "")
    if d > available:
        raise ValueError(
            f"Maximum supported dimensionality is {available}. d must be between 0 and"
            f" {available} ({which}), got {d}")
    if d < 0:
        raise ValueError(f"d must be between 0 and {available} ({which}), got {d}")
    bits = 53 if bits is None else _integer(bits, "bits")
    if bits > 64:
        raise ValueError(f"Maximum supported 'bits' is 64; bits must be between 1 and 64,"
                         f" got {bits}")
    if bits < 1:
        raise ValueError(f"bits must be between 1 and 64, got {bits}")
    method = _optimize.method_of(optimization)
    name, kind = _scramble_kind(scramble)
    if order not in _ORDERS:
        raise ValueError(f"order must be 'gray' or 'standard', got {order!r}")
    if interval not in _INTERVALS:
        raise ValueError(f"interval must be 'half-open' or 'open', got {interval!r}")
    thread_count = _threads(threads)
    dims = int(d)
    given = _path(directions) if isinstance(source, _core.DirectionNumbers) else source
    # The numbers of a file, read once above, as the columns that copies and Dask chunks take
    # (none for an engine of no dimensions, whose net size is kept in maxn).
    if isinstance(source, _core.DirectionNumbers):
        source = _core.point_set_columns(source, dims * interlace) if dims > 0 else None
    return _Options(dims, name, kind, bits, min(bits, index_bits), str(order), str(interval),
                    method, interlace, thread_count, given, source)


def _point_source(arguments: dict[str, Any], first_dimension: int,
                  dimensions: int) -> _core.PointSource:
    """The compiled source of `dimensions` dimensions from `first_dimension` on, from the first
    part of an engine's chunk recipe."""
    return _core.PointSource(
        first_dimension=first_dimension, dimensions=dimensions,
        directions=arguments["directions"], gray=arguments["gray"], bits=arguments["bits"],
        scramble=_core.Scramble(arguments["scramble"]), seed=arguments["seed"],
        interlace=arguments["interlace"])
