"""The normal distribution: the inverse of its CDF over arrays, and multivariate normal samples."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _core

if TYPE_CHECKING:
    from ._typing import Seed

__all__ = ["ndtri", "MultivariateNormalQMC"]


def ndtri(p: npt.ArrayLike,
          out: Optional[npt.NDArray[np.float64]] = None) -> Union[float, npt.NDArray[np.float64]]:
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
    return float(result[()]) if result.ndim == 0 else result


# What SciPy moves every uniform of an engine by before its inverse CDF, so that a 0 or a 1
# gives a finite normal; the package's own engine on the open interval needs none.
_SQUEEZE = 1e-10


def _open_interval_engine(engine: object) -> bool:
    """Whether the engine is the package's, drawing from the open interval (no 0, no 1), with
    no optimization of its samples: the core makes its normals."""
    from ._engine import Sobol
    return (isinstance(engine, Sobol) and engine.interval == "open"
            and engine.optimization is None)


def _core_normals(engine: Any, n: int) -> npt.NDArray[np.float64]:
    """The normals of the next n points of such an engine, made in the core: ``ndtri`` of its
    ``random(n)``, bit for bit, with no array of uniforms in between."""
    return np.asarray(engine._normal(n), dtype=np.float64)


class MultivariateNormalQMC:
    """Quasi-Monte Carlo samples of a multivariate normal N(mean, cov), as SciPy's
    ``scipy.stats.qmc.MultivariateNormalQMC``.

    The same signature and behaviour: the standard normals of the engine's points (by the inverse
    CDF, or with ``inv_transform=False`` by Box-Muller from pairs of dimensions) times a root of
    the covariance, plus the mean. The default engine is the package's ``Sobol``, scrambled,
    drawing from the open interval (0, 1), so no normal is infinite and none is squeezed: the
    quantiles are those of the points themselves. Another engine (any SciPy QMC engine, or a
    ``Sobol`` of the half-open interval) has its values moved by 1e-10 towards 1/2 first, as
    SciPy does, so on the same engine the samples are SciPy's.

    Parameters
    ----------
    mean : array_like (d,)
        The mean vector.
    cov : array_like (d, d), optional
        The covariance matrix: symmetric, positive semi-definite (its Cholesky factor, or its
        eigendecomposition where that fails, gives the root). If omitted, `cov_root`; if both
        are omitted, the identity.
    cov_root : array_like (k, d), optional
        A root R of the covariance, cov = R^T R: the samples are z R + mean for k standard
        normals z per point, as SciPy computes them for a square root; k may be below d for a
        covariance that is not of full rank (SciPy documents such roots but refuses them).
    inv_transform : bool
        The inverse CDF (the default) or Box-Muller.
    engine : QMCEngine, optional
        An engine of k dimensions (rounded up to an even number for Box-Muller); a
        ``sobol_points.Sobol`` of the open interval if omitted.
    seed : {None, int, numpy.random.Generator}, optional
        The seed of the default engine.

    Returns
    -------
    MultivariateNormalQMC
        The sampler; ``random(n)`` draws from it.

    Examples
    --------
    >>> import numpy as np
    >>> import sobol_points
    >>> dist = sobol_points.MultivariateNormalQMC([0.0, 5.0], [[1.0, 0.5], [0.5, 2.0]], seed=3)
    >>> x = dist.random(4096)
    >>> x.shape, bool(np.allclose(np.cov(x.T), [[1.0, 0.5], [0.5, 2.0]], atol=0.01))
    ((4096, 2), True)
    """

    def __init__(self, mean: npt.ArrayLike, cov: Optional[npt.ArrayLike] = None, *,
                 cov_root: Optional[npt.ArrayLike] = None, inv_transform: bool = True,
                 engine: Any = None, seed: Seed = None) -> None:
        center = np.array(mean, copy=False, ndmin=1, dtype=np.float64)
        d = center.shape[0]
        root: Optional[npt.NDArray[np.float64]] = None
        if cov is not None:
            matrix = np.array(cov, copy=False, ndmin=2, dtype=np.float64)
            if not center.shape[0] == matrix.shape[0] == matrix.shape[1]:
                raise ValueError("Dimension mismatch between mean and covariance.")
            if not np.allclose(matrix, matrix.transpose()):
                raise ValueError("Covariance matrix is not symmetric.")
            try:
                root = np.linalg.cholesky(matrix).transpose()
            except np.linalg.LinAlgError:
                values, vectors = np.linalg.eigh(matrix)
                if not np.all(values >= -1.0e-8):
                    raise ValueError("Covariance matrix not PSD.")
                values = np.clip(values, 0.0, None)
                root = (vectors * np.sqrt(values)).transpose()
        elif cov_root is not None:
            root = np.atleast_2d(np.asarray(cov_root, dtype=np.float64))
            if root.shape[1] != d:
                raise ValueError(f"cov_root must have {d} columns (the samples are z cov_root "
                                 f"+ mean), not {root.shape[1]}")
        base = d if root is None else root.shape[0]
        engine_dim = base if inv_transform else 2 * -(-base // 2)
        if engine is None:
            from ._engine import Sobol
            engine = Sobol(engine_dim, scramble=True, seed=seed, interval="open")
        elif engine.d != engine_dim:
            raise ValueError("Dimension of `engine` must be consistent with dimensions of mean "
                             "and covariance. If `inv_transform` is False, it must be an even "
                             "number.")
        self.engine = engine
        self._mean = center
        self._corr_matrix = root
        self._inv_transform = inv_transform
        self._d = d
        self._base = base

    def random(self, n: int = 1) -> npt.NDArray[np.float64]:
        """Draw `n` samples of the multivariate normal.

        Parameters
        ----------
        n : int
            The number of samples: the engine's next `n` points.

        Returns
        -------
        ndarray
            An (n, d) float64 array.

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.MultivariateNormalQMC([0.0, 0.0, 1.0], seed=1).random(8).shape
        (8, 3)
        """
        z = self._standard_normal_samples(n)
        if self._corr_matrix is not None:
            return np.asarray(z @ self._corr_matrix + self._mean, dtype=np.float64)
        return np.asarray(z + self._mean, dtype=np.float64)

    def _standard_normal_samples(self, n: int) -> npt.NDArray[np.float64]:
        if self._inv_transform and _open_interval_engine(self.engine):
            return _core_normals(self.engine, n)
        u = np.asarray(self.engine.random(n), dtype=np.float64)
        if self._inv_transform:
            u = 0.5 + (1 - _SQUEEZE) * (u - 0.5)
            return np.asarray(ndtri(u), dtype=np.float64)
        # Box-Muller on pairs of dimensions: the radius from the even ones, the angle from the
        # odd ones, the two normals of a pair side by side.
        radius = np.sqrt(-2 * np.log(u[:, 0::2]))
        angle = 2 * np.pi * u[:, 1::2]
        z = np.stack([radius * np.cos(angle), radius * np.sin(angle)], axis=2)
        return np.asarray(z.reshape(n, -1)[:, :self._base], dtype=np.float64)
