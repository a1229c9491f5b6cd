"""Brownian paths from standard normals: the Brownian bridge (and, with an engine, whole paths)."""

import numpy as np

from . import _core

__all__ = ["BrownianBridge"]


def _times(times):
    values = np.asarray(times, dtype=np.float64)
    if values.ndim != 1:
        raise ValueError(f"times must be a 1-D sequence, not of shape {values.shape}")
    return [float(t) for t in values]


def _rows(z, width, name="z"):
    """z as C-contiguous float64 rows of `width` values, and whether it was one row."""
    values = np.ascontiguousarray(z, dtype=np.float64)
    single = values.ndim == 1
    rows = values.reshape(1, -1) if single else values
    if rows.ndim != 2 or rows.shape[1] != width:
        raise ValueError(f"{name} must have shape (n, {width}) (or ({width},)), not "
                         f"{np.shape(z)}")
    return rows, single


def _result(shape, out):
    if out is None:
        return np.empty(shape, dtype=np.float64)
    if not isinstance(out, np.ndarray) or out.dtype != np.float64:
        raise TypeError("out must be a float64 ndarray")
    if out.shape != shape:
        raise ValueError(f"out has shape {out.shape}, but the result has shape {shape}")
    if not out.flags.writeable:
        raise ValueError("out is read-only")
    return out


class BrownianBridge:
    """The Brownian bridge over increasing times: standard normals to Brownian paths.

    Row by row, m standard normals become the path W(t_1), ..., W(t_m) of a standard Brownian
    motion (W(0) = 0), in QuantLib's ``BrownianBridge`` construction and order: the first normal
    sets the end, W(t_m) = sqrt(t_m) z_0, and each later one the middle of the first unfilled run
    after the last one filled, from the points on either side. So the first normals carry the
    largest scales: fed the first dimensions of a Sobol sequence, which have its best
    projections, they fix the shape of the paths. (QuantLib's own ``transform`` returns the
    increments divided by the square roots of the time steps; this one returns W itself.)

    Parameters
    ----------
    times : sequence of float
        t_1 < t_2 < ... < t_m, finite, t_1 > 0.

    Returns
    -------
    BrownianBridge
        The bridge; ``ValueError`` names a time that is not finite, not positive or not above the
        one before.

    Examples
    --------
    >>> import numpy as np
    >>> import sobol_points
    >>> bridge = sobol_points.BrownianBridge([0.5, 1.0, 2.0])
    >>> bridge.transform([1.0, 0.0, 0.0])  # the end at sqrt(2), the rest on the line to it
    array([0.35355339, 0.70710678, 1.41421356])
    >>> z = sobol_points.ndtri(sobol_points.Sobol(3, seed=1, interval="open").random(1024))
    >>> w = bridge.transform(z)
    >>> w.shape, bool(abs(np.var(w[:, 2]) - 2.0) < 0.05)
    ((1024, 3), True)
    """

    def __init__(self, times):
        self._bridge = _core.BrownianBridge(_times(times))

    @property
    def times(self):
        """The times t_1 .. t_m, as a float64 array."""
        return np.array(self._bridge.times)

    def transform(self, z, out=None):
        """Paths from standard normals, row by row.

        Parameters
        ----------
        z : array_like
            An (n, m) array of standard normals (or one row of m), column k the k-th normal of
            the construction (column 0 sets W(t_m)).
        out : ndarray, optional
            A float64 array of the result's shape to write into (it may be `z`); returned.

        Returns
        -------
        ndarray
            The (n, m) paths: column j is W(t_{j+1}).

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.BrownianBridge([1.0, 2.0]).transform([[1.0, 1.0]])
        array([[1.41421356, 1.41421356]])
        """
        m = len(self._bridge.times)
        rows, single = _rows(z, m)
        result = _result((m,) if single else rows.shape, out)
        if result.flags.c_contiguous:
            self._bridge.transform(rows, result.reshape(rows.shape))
        else:
            scratch = np.empty(rows.shape)
            self._bridge.transform(rows, scratch)
            result[...] = scratch[0] if single else scratch
        return result
