"""The checks of the package's arguments, each naming the argument and what it takes: whole
numbers, scrambles, seeds, threads, interlacing orders and dimensions."""

from __future__ import annotations

import operator
import os
import sys
import warnings
from typing import Any, Callable, NamedTuple, Union, cast

import numpy as np

from . import _core

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__)) + os.sep
# Indices stay below 2**53: the kernels use the low 53 bits of an index code.
_MAX_INDEX_BITS = 53
# The most threads of a fill (as the command's --threads).
_MAX_THREADS = 1024

# The library's kinds of scramble by their names (its table, through the extension): False
# takes the one that randomizes nothing, True the engine's default.
_UNSCRAMBLED = _core.Scramble.none
_SCRAMBLES = {name: kind for name, kind in _core.scramble_kinds if kind != _UNSCRAMBLED}
_DEFAULT_SCRAMBLE = next(name for name, kind in _SCRAMBLES.items()
                         if kind == _core.default_scramble)
_Random = Union[np.random.Generator, np.random.RandomState]


def _integer(value: object, name: str) -> int:
    """`value` as a Python int; a TypeError names the argument otherwise (as operator.index)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got {value!r}")
    try:
        return operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {value!r}") from None


def _count(value: object, name: str) -> int:
    value = _integer(value, name)
    if value < 0:
        raise ValueError(f"{name} must be non-negative, got {value}")
    return value


def _scramble_kind(scramble: object) -> tuple[str | None, _core.Scramble]:
    if scramble is True:
        return _DEFAULT_SCRAMBLE, _SCRAMBLES[_DEFAULT_SCRAMBLE]
    if scramble is False or scramble is None:
        return None, _UNSCRAMBLED
    if isinstance(scramble, str) and scramble in _SCRAMBLES:
        return scramble, _SCRAMBLES[scramble]
    names = ", ".join(repr(name) for name in _SCRAMBLES)
    raise ValueError(f"scramble must be True, False or one of {names}; got {scramble!r}")


# -- seeds -----------------------------------------------------------------------------------------

def _is_whole(seed: object) -> bool:
    return isinstance(seed, (int, np.integer)) and not isinstance(seed, (bool, np.bool_))


def _integer_rng(seed: Any) -> np.random.Generator:
    if seed < 0:
        raise ValueError(f"seed must be non-negative, got {seed}")
    return np.random.default_rng(int(seed))


def _integer_word(seed: Any, rng: _Random) -> int:
    """An int below 2**64 as it is; a larger one hashed to 64 bits by NumPy's SeedSequence."""
    value = int(seed)
    if value < 2**64:
        return value
    return int(np.random.SeedSequence(value).generate_state(1, np.uint64)[0])


def _given(seed: Any) -> _Random:
    """A generator that the caller gave, as the engine's own (SciPy's engines share it)."""
    return cast(_Random, seed)


def _drawn_word(seed: Any, rng: _Random) -> int:
    """A word that the engine's generator draws."""
    if isinstance(rng, np.random.Generator):
        return int(rng.integers(0, 2**64, dtype=np.uint64, endpoint=False))
    return int(rng.randint(0, 2**64, dtype=np.uint64))


class _SeedKind(NamedTuple):
    name: str  # as a refusal lists it
    takes: Callable[[object], bool]
    # The engine's `rng`, as SciPy's engines make it from their seed (a refusal raises here).
    rng: Callable[[Any], _Random]
    # The engine's 64-bit seed, from the seed and that generator.
    word: Callable[[Any, _Random], int]


# Every kind of seed that the engine takes.
_SEED_KINDS = (
    _SeedKind("None", lambda seed: seed is None, lambda seed: np.random.default_rng(),
              _drawn_word),
    _SeedKind("a non-negative integer", _is_whole, _integer_rng, _integer_word),
    _SeedKind("a numpy.random.Generator", lambda seed: isinstance(seed, np.random.Generator),
              _given, _drawn_word),
    _SeedKind("a numpy.random.RandomState",
              lambda seed: isinstance(seed, np.random.RandomState), _given, _drawn_word),
)


def _seed(seed: object) -> tuple[_Random, int]:
    """The engine's generator and its 64-bit seed, from the kind of seed that `seed` is."""
    for kind in _SEED_KINDS:
        if kind.takes(seed):
            rng = kind.rng(seed)
            return rng, kind.word(seed, rng)
    names = ", ".join(kind.name for kind in _SEED_KINDS[:-1]) + " or " + _SEED_KINDS[-1].name
    raise ValueError(f"seed must be {names}; got {seed!r}")


# -- threads ---------------------------------------------------------------------------------------

def _threads(threads: object) -> int:
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(
            f"threads must be between 1 and {_MAX_THREADS} or None (all cores), got {threads}")
    return threads


def _workers(workers: Any) -> int:
    """SciPy's `workers` of one call (an int, -1 for every core) as a thread count."""
    try:
        workers = int(workers)
    except (TypeError, ValueError):
        raise TypeError(f"workers must be an integer, got {workers!r}") from None
    if workers == -1:
        return 0
    if not 1 <= workers <= _MAX_THREADS:
        raise ValueError(
            f"workers must be between 1 and {_MAX_THREADS} or -1 (all cores), got {workers}")
    return int(workers)


# -- interlacing and dimensions ------------------------------------------------------------------

def _dimension(value: int, name: str, low: int, available: int, interlace: int) -> int:
    """`value` checked to lie from `low` to the `available` dimensions of the direction numbers
    interlaced with order `interlace` (which may leave none)."""
    which = "the dimensions of the direction numbers" + (
        f" interlaced with order {interlace}" if interlace > 1 else "")
    if available < low:
        raise ValueError(f"{name}: the direction numbers have fewer than {interlace * low}"
                         f" dimensions, so none interlaced with order {interlace}; got {value}")
    if not low <= value <= available:
        raise ValueError(f"{name} must be between {low} and {available} ({which}), got {value}")
    return value


def _interlace(interlace: object) -> int:
    value = _integer(interlace, "interlace")
    if not 1 <= value <= 8:
        raise ValueError(f"interlace must be between 1 and 8, got {value}")
    return value


def _warn(message: str) -> None:
    """A UserWarning that points at the first caller outside this package."""
    frame, level = sys._getframe().f_back, 2
    while frame is not None and frame.f_code.co_filename.startswith(_PACKAGE_DIR):
        frame, level = frame.f_back, level + 1
    warnings.warn(message, stacklevel=level)


def _describe(value: object) -> str:
    if isinstance(value, np.ndarray):
        return f"a {value.dtype.name} array of shape {value.shape}"
    return repr(type(value).__name__)
