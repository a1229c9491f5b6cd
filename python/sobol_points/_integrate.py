"""Integrals from randomized replicates: confidence intervals from the replicates' estimates
(Student t, median, empirical Bernstein, betting), computed by the extension's estimators, and
integration to a tolerance over the replicas of one engine."""

from __future__ import annotations

import numbers
import warnings
from typing import TYPE_CHECKING, Callable, NamedTuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._arguments import _integer, _scramble_kind
from ._engine import Sobol

if TYPE_CHECKING:
    from ._typing import Directions, Integer, IntervalKind, Scramble, Seed

__all__ = ["ConfidenceInterval", "confidence_interval", "IntegrationResult", "integrate"]

# A value for one integrand, or an array of one per integrand.
_Values = Union[float, npt.NDArray[np.float64]]


class _Kind(NamedTuple):
    name: str
    needs_bounds: bool
    linear_scrambles_only: bool
    assumption: str


# The interval kinds, in the library's order (the first is the default).
_KINDS = {kind[0]: _Kind(*kind) for kind in _core.interval_kinds}


class ConfidenceInterval(NamedTuple):
    """An estimate of an integral and the confidence interval [lo, hi] about it.

    Parameters
    ----------
    estimate : float or numpy.ndarray
        The estimate (the replicates' mean, or their median for ``"median"``).
    lo, hi : float or numpy.ndarray
        The interval's ends. Floats for one integrand, arrays of one per integrand for many.

    Returns
    -------
    ConfidenceInterval
        A named tuple ``(estimate, lo, hi)``.

    Examples
    --------
    >>> import sobol_points
    >>> estimate, lo, hi = sobol_points.confidence_interval([1.0, 2.0, 3.0, 4.0], "median",
    ...                                                     confidence=0.8)
    >>> estimate, lo, hi
    (2.5, 1.0, 4.0)
    """

    estimate: _Values
    lo: _Values
    hi: _Values


def _interval_kind(interval: object) -> _Kind:
    kind = _KINDS.get(interval) if isinstance(interval, str) else None
    if kind is None:
        names = ", ".join(repr(name) for name in _KINDS)
        raise ValueError(f"interval must be one of {names}, got {interval!r}")
    return kind


def _confidence(confidence: object) -> float:
    if isinstance(confidence, (bool, np.bool_)) or not isinstance(confidence, numbers.Real):
        raise TypeError(f"confidence must be a real number, got {confidence!r}")
    value = float(confidence)
    if not 0.0 < value < 1.0:
        raise ValueError(f"confidence must lie in (0, 1), got {confidence!r}")
    return value


def _estimates(values: npt.ArrayLike) -> tuple[npt.NDArray[np.float64], bool]:
    """The estimates as an (R, k) float64 array, and whether they were of one integrand."""
    array = np.asarray(values)
    if array.dtype.kind not in "iuf" or array.ndim not in (1, 2):
        raise ValueError("values must be a real array of R estimates or R x k for k integrands,"
                         f" got {array.ndim} dimensions of {array.dtype}")
    single = array.ndim == 1
    array = np.ascontiguousarray(array, dtype=np.float64)
    return (array[:, np.newaxis] if single else array), single


def _bounds(bounds: object, integrands: int) -> npt.NDArray[np.float64] | None:
    """bounds=(a, b), each a number or one per integrand, as an (m, 2) array of m = 1 or k."""
    if bounds is None:
        return None
    shape = ("each a number" if integrands == 1
             else f"each a number or {integrands} numbers (one per integrand)")
    try:
        pair = list(bounds)  # type: ignore[call-overload]
        if len(pair) != 2:
            raise ValueError
        ends = [np.asarray(end, dtype=np.float64) for end in pair]
    except (TypeError, ValueError):
        raise ValueError(f"bounds must be a pair (a, b), {shape}, got {bounds!r}") from None
    if any(end.ndim > 1 or (end.ndim == 1 and end.shape != (integrands,)) for end in ends):
        raise ValueError(f"bounds must be a pair (a, b), {shape}, got {bounds!r}")
    count = 1 if all(end.ndim == 0 for end in ends) else integrands
    array = np.stack([np.broadcast_to(end, (count,)) for end in ends], axis=1)
    if not (np.isfinite(array).all() and (array[:, 0] < array[:, 1]).all()):
        raise ValueError(f"bounds must be finite with a < b, got {bounds!r}")
    return np.ascontiguousarray(array)


def _intervals(kind: _Kind, estimates: npt.NDArray[np.float64], confidence: float,
               bounds: npt.NDArray[np.float64] | None) -> npt.NDArray[np.float64]:
    """(k, 3) rows of estimate, lo, hi."""
    if kind.needs_bounds and bounds is None:
        raise ValueError(f"interval={kind.name!r} needs bounds=(a, b) that every value of the"
                         " integrand lies in")
    return _core.replicate_intervals(kind.name, estimates, confidence,
                                     bounds if kind.needs_bounds else None)


def confidence_interval(values: npt.ArrayLike, interval: IntervalKind = "t", *,
                        confidence: float = 0.95,
                        bounds: tuple[npt.ArrayLike, npt.ArrayLike] | None = None
                        ) -> ConfidenceInterval:
    """The confidence interval of an integral from the estimates of independent replicates.

    Parameters
    ----------
    values : array_like
        R estimates of the integral, one per independently randomized replicate (``R x k`` for
        k integrands at once: one interval per column).
    interval : {"t", "median", "bernstein", "betting"}
        ``"t"``: the mean, +- Student's t quantile of R - 1 degrees times the standard error
        (R >= 2); coverage near `confidence` when the estimates are near normal.
        ``"median"``: the median, between two order statistics chosen so that the interval
        holds the estimates' median with probability at least `confidence` whatever their
        distribution (R at least ``1 + log2(1 / (1 - confidence))``: 6 at 0.95); it holds the
        integral for the linear scrambles (``"lms"``, ``"lms+shift"``), not for ``"owen"``.
        ``"bernstein"``: the mean, within an empirical-Bernstein bound with coverage at least
        `confidence` for every R >= 2, for an integrand whose values lie in `bounds`.
        ``"betting"``: the mean, within the means that a hedged betting strategy on the
        estimates does not reject; coverage at least `confidence` for every R, for an
        integrand whose values lie in `bounds`, and much narrower than ``"bernstein"`` for
        few replicas.
    confidence : float
        The coverage asked for, in (0, 1).
    bounds : (a, b), optional
        Bounds of the integrand's values (each a number, or one per integrand); required by
        ``"bernstein"`` and ``"betting"``, which refuse an estimate outside them, and unused by
        the others.

    Returns
    -------
    ConfidenceInterval
        ``(estimate, lo, hi)``: floats, or arrays of k for R x k values.

    Examples
    --------
    >>> import sobol_points
    >>> sobol_points.confidence_interval([1.0, 2.0, 3.0, 4.0])
    ConfidenceInterval(estimate=2.5, lo=0.4457397432394794, hi=4.554260256760521)
    """
    kind = _interval_kind(interval)
    level = _confidence(confidence)
    estimates, single = _estimates(values)
    rows = _intervals(kind, estimates, level, _bounds(bounds, estimates.shape[1]))
    if single:
        return ConfidenceInterval(float(rows[0, 0]), float(rows[0, 1]), float(rows[0, 2]))
    return ConfidenceInterval(rows[:, 0].copy(), rows[:, 1].copy(), rows[:, 2].copy())


# Why integration_step stops (0: it goes on).
_CONVERGED, _WIDTH_FLOOR, _MOST_POINTS = 1, 2, 3


class IntegrationResult(NamedTuple):
    """What ``integrate`` found.

    Parameters
    ----------
    estimate : float or numpy.ndarray
        The estimate of the integral (the replicas' mean, their median for ``"median"``); an
        array of k for an integrand of k values.
    interval : (lo, hi)
        The confidence interval, floats or arrays of k.
    n : int
        The points of each replica, a power of 2.
    replicas : int
        The independently randomized replicas.
    values : numpy.ndarray
        The replicas' estimates: R of them, R x k for k integrands.
    converged : bool
        Whether every interval's half-width reached ``max(abs_tol, rel_tol * |estimate|)``.
    evaluations : int
        The points at which f was evaluated: ``replicas * n``.

    Returns
    -------
    IntegrationResult
        A named tuple of those fields.

    Examples
    --------
    >>> import sobol_points
    >>> result = sobol_points.integrate(lambda x: x[:, 0], 1, abs_tol=1e-4, seed=3)
    >>> lo, hi = result.interval
    >>> bool(lo <= 0.5 <= hi), result.evaluations == result.replicas * result.n
    (True, True)
    """

    estimate: _Values
    interval: tuple[_Values, _Values]
    n: int
    replicas: int
    values: npt.NDArray[np.float64]
    converged: bool
    evaluations: int


def _tolerance(value: object, name: str) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, got {value!r}")
    tolerance = float(value)
    if not tolerance >= 0.0:
        raise ValueError(f"{name} must be at least 0, got {value!r}")
    return tolerance


def _power_of_two(value: object, name: str) -> int:
    count = _integer(value, name)
    if count < 1 or count & (count - 1):
        raise ValueError(f"{name} must be a power of 2, got {value!r}")
    return count


def _least_replicas(kind: _Kind, confidence: float) -> int:
    if kind.name == "median":
        return _core.least_median_replicas(confidence)
    return 1 if kind.name == "betting" else 2


def _block_values(values: object, count: int,
                  integrands: int | None) -> tuple[npt.NDArray[np.float64], bool]:
    """f's values at a block of `count` points as a Fortran-ordered (count, k) array, and
    whether f gave one value per point (a 1-D array)."""
    array = np.asarray(values)
    if (array.dtype.kind not in "iuf" or array.ndim not in (1, 2) or array.shape[0] != count
            or (array.ndim == 2 and array.shape[1] == 0)):
        raise ValueError(f"f must return {count} real values (or {count} x k) for {count}"
                         f" points, got an array of shape {array.shape} and type {array.dtype}")
    single = array.ndim == 1
    if single:
        array = array[:, np.newaxis]
    if integrands is not None and array.shape[1] != integrands:
        raise ValueError(f"f returned {array.shape[1]} values per point, {integrands} before")
    return np.asfortranarray(array, dtype=np.float64), single


def integrate(f: Callable[[npt.NDArray[np.float64]], object], d: Integer, *,
              abs_tol: float = 1e-3, rel_tol: float = 0.0, confidence: float = 0.95,
              replicas: Integer = 16, n_init: Integer = 2**10, n_max: Integer = 2**24,
              scramble: Scramble = "owen", seed: Seed = None, interval: IntervalKind = "t",
              bounds: tuple[npt.ArrayLike, npt.ArrayLike] | None = None, interlace: Integer = 1,
              directions: Directions = None) -> IntegrationResult:
    """The integral of f over [0, 1)^d, to a tolerance, with a confidence interval.

    The replicas are the children of one engine, ``Sobol(d, scramble=scramble, seed=seed,
    interlace=interlace, directions=directions).spawn(replicas)``. Each evaluates f at its first
    `n_init` points; while some interval's half-width exceeds ``max(abs_tol, rel_tol *
    |estimate|)``, every replica doubles its points (f is evaluated at the new half only). A
    replica's estimate is the mean of f over its points, and the `interval` of their estimates is
    that of ``confidence_interval``. The points reach f in blocks of at most 2**16 (one call per
    block), and the arithmetic is that of the C++ ``sobol::estimators::integrate``, whose results
    are the same bit for bit.

    Parameters
    ----------
    f : callable
        Takes an (m, d) float64 array of points and returns m values, or an (m, k) array of k
        integrands at once (one interval each).
    d : int
        The dimensions.
    abs_tol, rel_tol : float
        The half-width asked for: ``max(abs_tol, rel_tol * |estimate|)`` (``math.inf`` stops
        after the first `n_init` points).
    confidence : float
        The intervals' coverage, in (0, 1).
    replicas : int
        Independently randomized replicas, R: at least 2 (``"median"``: 6 at 0.95).
    n_init, n_max : int
        The first and the most points of each replica, powers of 2. Past `n_max` the last
        result returns with ``converged=False`` and a RuntimeWarning saying what was reached.
    scramble : {"owen", "lms+shift", "lms", "shift", True}
        The replicas' randomization, as ``Sobol``'s (True is ``"lms+shift"``); an unscrambled
        engine is refused, for its replicas would all be the same.
    seed : None, int, numpy.random.Generator or numpy.random.RandomState
        The seed of the engine whose children the replicas are, as ``Sobol``'s.
    interval : {"t", "median", "bernstein", "betting"}
        The interval of ``confidence_interval``. ``"median"`` needs a linear scramble
        (``"lms+shift"`` or ``"lms"``): with ``"owen"`` it is refused, since the median does not
        help under nested uniform scrambling. ``"bernstein"`` and ``"betting"`` need `bounds`;
        their half-width has a floor set by R alone, and a run whose floor exceeds the tolerance
        stops at once with ``converged=False`` and a RuntimeWarning.
    bounds : (a, b), optional
        Bounds of f's values (numbers, or one per integrand), for the bounded intervals.
    interlace : int
        Higher-order points, as ``Sobol``'s (1 to 8).
    directions : path or numpy.ndarray, optional
        The point set, as ``Sobol``'s.

    Returns
    -------
    IntegrationResult
        ``(estimate, interval, n, replicas, values, converged, evaluations)``.

    Examples
    --------
    >>> import numpy as np
    >>> import sobol_points
    >>> result = sobol_points.integrate(lambda x: x.prod(axis=1), 3, abs_tol=1e-5, seed=7)
    >>> result.converged, result.n, result.replicas
    (True, 2048, 16)
    >>> bool(abs(result.estimate - 1 / 8) < 1e-5)
    True
    """
    if not callable(f):
        raise TypeError(f"f must be callable, got {f!r}")
    absolute = _tolerance(abs_tol, "abs_tol")
    relative = _tolerance(rel_tol, "rel_tol")
    level = _confidence(confidence)
    kind = _interval_kind(interval)
    count = _integer(replicas, "replicas")
    least = _least_replicas(kind, level)
    if count < least:
        raise ValueError(f"replicas must be at least {least} for interval={kind.name!r} at"
                         f" confidence {level}, got {replicas!r}")
    first = _power_of_two(n_init, "n_init")
    most = _power_of_two(n_max, "n_max")
    if most < first:
        raise ValueError(f"n_max must be at least n_init ({first}), got {n_max!r}")
    name, _ = _scramble_kind(scramble)
    if name is None:
        raise ValueError(f"scramble must randomize the points, got {scramble!r}: the replicas of"
                         " an unscrambled engine are all the same points")
    if kind.linear_scrambles_only and name not in ("lms", "lms+shift"):
        why = (": the median does not help under nested uniform scrambling, whose median"
               " estimate need not be nearer the integral than its mean" if name == "owen"
               else "")
        raise ValueError(f"interval={kind.name!r} needs a linear scramble ('lms+shift' or"
                         f" 'lms'), got scramble={scramble!r}{why}")
    if kind.needs_bounds:
        if bounds is None:
            raise ValueError(f"interval={kind.name!r} needs bounds=(a, b) that every value of f"
                             " lies in")
        # The pair's form before any evaluation; its length against k once f has given k.
        try:
            widest = max(int(np.size(end)) for end in bounds)
        except (TypeError, ValueError):
            widest = 1
        _bounds(bounds, widest)
    engine = Sobol(d, scramble=scramble, seed=seed, interlace=interlace, directions=directions)
    if most > engine.maxn:
        raise ValueError(f"n_max must be at most the engine's {engine.maxn} points, got"
                         f" {n_max!r}")
    children = engine.spawn(count)
    block = _core.integration_block_points
    totals: npt.NDArray[np.float64] | None = None
    limits: npt.NDArray[np.float64] | None = None
    single: bool | None = None
    n, new = 0, first
    while True:
        for r, child in enumerate(children):
            for start in range(n, n + new, block):
                size = min(block, n + new - start)
                values, one = _block_values(f(child.random(size)), size,
                                            None if totals is None else totals.shape[1])
                if single is not None and one != single:
                    raise ValueError("f returned a 1-D array of values at one block and a 2-D"
                                     " one at another")
                single = one
                if totals is None:
                    totals = np.zeros((count, values.shape[1]))
                    if kind.needs_bounds:
                        limits = _bounds(bounds, values.shape[1])
                totals[r] += _core.block_sums(values)
        n += new
        assert totals is not None
        estimates = totals / n
        if not np.isfinite(estimates).all():
            raise ValueError(f"f has values that are not finite: the estimates at {n} points"
                             " per replica are not all finite")
        rows, stop = _core.integration_step(kind.name, estimates, level, limits, absolute,
                                            relative, n, most)
        if stop:
            break
        new = n
    if stop != _CONVERGED:
        message = _core.integration_message(kind.name, estimates, level, limits, absolute,
                                            relative, n, most, stop)
        warnings.warn(f"integrate: {message}", RuntimeWarning, stacklevel=2)
    assert single is not None
    if single:
        return IntegrationResult(float(rows[0, 0]), (float(rows[0, 1]), float(rows[0, 2])), n,
                                 count, estimates[:, 0].copy(), stop == _CONVERGED, count * n)
    return IntegrationResult(rows[:, 0].copy(), (rows[:, 1].copy(), rows[:, 2].copy()), n, count,
                             estimates, stop == _CONVERGED, count * n)
