"""The normal distribution: the inverse of its CDF over arrays."""

import numpy as np

from . import _core

__all__ = ["ndtri"]


def ndtri(p, out=None):
    """The inverse of the standard normal CDF, elementwise, as SciPy's ``scipy.special.ndtri``.

    The z with Phi(z) = p for every element, within 2 ulp of the correctly rounded value over the
    whole of (0, 1), subnormals included; 0 gives -inf, 1 gives +inf, NaN and values outside
    [0, 1] give NaN. Computed in float64 by the package's C++ kernel (several times SciPy's
    speed on one core), with the GIL released.

    Parameters
    ----------
    p : array_like
        Probabilities, of any shape; converted to float64.
    out : ndarray, optional
        A float64 array of p's shape to write into (it may be `p` itself); returned.

    Returns
    -------
    ndarray or float
        The quantiles, of p's shape (a float64 scalar for a scalar p).

    Examples
    --------
    >>> import sobol_points
    >>> float(sobol_points.ndtri(0.975))
    1.9599639845400538
    >>> sobol_points.ndtri([0.0, 0.5, 1.0])
    array([-inf,   0.,  inf])
    """
    values = np.asarray(p, dtype=np.float64)
    if out is not None:
        if not isinstance(out, np.ndarray) or out.dtype != np.float64:
            raise TypeError(f"out must be a float64 ndarray, not {type(out).__name__}"
                            f"{'' if not isinstance(out, np.ndarray) else ' of ' + str(out.dtype)}")
        if out.shape != values.shape:
            raise ValueError(f"out has shape {out.shape}, but p has shape {values.shape}")
        if not out.flags.writeable:
            raise ValueError("out is read-only")
    source = np.ascontiguousarray(values)
    if out is not None and out.flags.c_contiguous:
        _core.ndtri(source.reshape(-1), out.reshape(-1))
        return out
    result = np.empty(values.shape, dtype=np.float64)
    _core.ndtri(source.reshape(-1), result.reshape(-1))
    if out is not None:
        out[...] = result
        return out
    return result[()] if result.ndim == 0 else result
