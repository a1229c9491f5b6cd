"""Integrals from randomized replicates: confidence intervals from the replicates' estimates
(Student t, median, empirical Bernstein, betting), computed by the extension's estimators."""

from __future__ import annotations

import numbers
from typing import TYPE_CHECKING, NamedTuple, Union

import numpy as np
import numpy.typing as npt

from . import _core

if TYPE_CHECKING:
    from ._typing import IntervalKind

__all__ = ["ConfidenceInterval", "confidence_interval"]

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
