"""Brownian paths from standard normals: the Brownian bridge (and, with an engine, whole paths)."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._normal import _open_interval_engine, ndtri

if TYPE_CHECKING:
    from ._typing import Integer, Seed

__all__ = ["BrownianBridge", "BrownianMotion"]

_CONSTRUCTIONS = ("bridge", "standard", "pca")
_ORDERINGS = ("diagonal", "factors", "steps")
# What SciPy's MultivariateNormalQMC moves every uniform of another engine by, so that a 0 or a 1
# gives a finite normal; the package's own engine draws from the open interval instead.
_SQUEEZE = 1e-10


def _times(times: npt.ArrayLike) -> list[float]:
    values = np.asarray(times, dtype=np.float64)
    if values.ndim != 1:
        raise ValueError(f"times must be a 1-D sequence, not of shape {values.shape}")
    return [float(t) for t in values]


def _rows(z: npt.ArrayLike, width: int,
          name: str = "z") -> tuple[npt.NDArray[np.float64], bool]:
    """z as C-contiguous float64 rows of `width` values, and whether it was one row."""
    values = np.ascontiguousarray(z, dtype=np.float64)
    single = values.ndim == 1
    rows = values.reshape(1, -1) if single else values
    if rows.ndim != 2 or rows.shape[1] != width:
        raise ValueError(f"{name} must have shape (n, {width}) (or ({width},)), not "
                         f"{np.shape(z)}")
    return rows, single


def _result(shape: tuple[int, ...],
            out: Optional[npt.NDArray[np.float64]]) -> npt.NDArray[np.float64]:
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

    def __init__(self, times: npt.ArrayLike) -> None:
        self._bridge = _core.BrownianBridge(_times(times))

    @property
    def times(self) -> npt.NDArray[np.float64]:
        """The times t_1 .. t_m, as a float64 array."""
        return np.array(self._bridge.times)

    def transform(self, z: npt.ArrayLike,
                  out: Optional[npt.NDArray[np.float64]] = None) -> npt.NDArray[np.float64]:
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


def _per_factor(value: Union[float, Sequence[float], npt.NDArray[np.float64]], factors: int,
                name: str) -> list[float]:
    values = np.atleast_1d(np.asarray(value, dtype=np.float64))
    if values.ndim != 1 or values.size not in (1, factors):
        raise ValueError(f"{name} must be a number or {factors} numbers (one per factor), not "
                         f"of shape {np.shape(value)}")
    return [float(x) for x in values]


class BrownianMotion:
    """Brownian paths of one or more correlated factors from a quasi-Monte Carlo engine.

    Each path takes ``len(times) * factors`` dimensions of the engine's points, their standard
    normals (the inverse normal CDF of points of the open interval (0, 1), so no infinity occurs
    and nothing is squeezed), and a construction that gives the first dimensions, which have the
    best projections of a Sobol sequence, the largest scales of the paths. Factor f is
    X_f(t) = drift_f t + diffusion_f (L W(t))_f, W independent standard Brownian motions and L the
    Cholesky factor of `correlation`.

    Parameters
    ----------
    times : sequence of float
        t_1 < ... < t_m, finite, t_1 > 0.
    construction : {"bridge", "standard", "pca"}
        "bridge" (QuantLib's Brownian bridge order: W(t_m) first, then the bisections),
        "standard" (the increments in time order) or "pca" (the principal components of the
        covariance min(s, t), largest first).
    factors : int
        The number of factors (1 to 65536).
    correlation : array_like, optional
        A (factors, factors) correlation matrix: symmetric, unit diagonal, positive
        semi-definite (a singular one is allowed). None: independent factors.
    drift, diffusion : float or sequence of float
        One value for every factor, or one per factor.
    engine : QMCEngine, optional
        A ``sobol_points.Sobol`` or any SciPy ``scipy.stats.qmc`` engine of ``len(times) *
        factors`` dimensions. Another engine's values are moved into (0, 1) as SciPy's
        ``MultivariateNormalQMC`` moves them (by 1e-10), so that a 0 stays finite. None: a
        ``sobol_points.Sobol`` of the open interval with `seed` and `scramble`.
    seed : int or numpy.random.Generator, optional
        The seed of the engine made when `engine` is None.
    scramble : bool
        Whether the engine made when `engine` is None is scrambled (SciPy's default scramble).
    ordering : {"diagonal", "factors", "steps"}
        Which dimensions go to which factor and construction step (QuantLib's
        ``SobolBrownianGenerator`` orderings): "factors" gives the first m to factor 0, "steps"
        the first `factors` to step 0 of every factor, "diagonal" (the default) walks the
        anti-diagonals so the first dimensions go to the first factors and the largest steps.

    Returns
    -------
    BrownianMotion
        The generator; ``ValueError`` names a bad option.

    Examples
    --------
    >>> import numpy as np
    >>> import sobol_points
    >>> t = np.linspace(0.25, 1.0, 4)
    >>> w = sobol_points.BrownianMotion(t, seed=7).random(4096)
    >>> w.shape
    (4096, 4, 1)
    >>> bool(np.allclose(np.cov(w[:, :, 0].T), np.minimum.outer(t, t), atol=0.01))  # min(s, t)
    True
    """

    def __init__(self, times: npt.ArrayLike, *, construction: str = "bridge",
                 factors: Integer = 1, correlation: Optional[npt.ArrayLike] = None,
                 drift: Union[float, Sequence[float], npt.NDArray[np.float64]] = 0.0,
                 diffusion: Union[float, Sequence[float], npt.NDArray[np.float64]] = 1.0,
                 engine: Any = None, seed: Seed = None, scramble: bool = True,
                 ordering: str = "diagonal") -> None:
        if construction not in _CONSTRUCTIONS:
            raise ValueError(f"construction must be 'bridge', 'standard' or 'pca', not "
                             f"{construction!r}")
        if ordering not in _ORDERINGS:
            raise ValueError(f"ordering must be 'diagonal', 'factors' or 'steps', not "
                             f"{ordering!r}")
        if isinstance(factors, bool) or not isinstance(factors, (int, np.integer)):
            raise TypeError(f"factors must be an int, not {type(factors).__name__}")
        count = int(factors)
        if not 1 <= count <= 1 << 16:
            raise ValueError(f"factors = {count} must lie in [1, 65536]")
        matrix: list[float] = []
        if correlation is not None:
            rho = np.asarray(correlation, dtype=np.float64)
            if rho.shape != (count, count):
                raise ValueError(f"correlation must have shape ({count}, {count}), not "
                                 f"{rho.shape}")
            matrix = [float(x) for x in rho.reshape(-1)]
        self._times = _times(times)
        self._motion = _core.BrownianMotion(
            times=self._times, construction=construction, factors=count,
            correlation=matrix, ordering=ordering, drift=_per_factor(drift, count, "drift"),
            diffusion=_per_factor(diffusion, count, "diffusion"))
        self.construction = construction
        self.ordering = ordering
        d = self._motion.dimensions
        if engine is None:
            from ._engine import Sobol
            engine = Sobol(d, scramble=scramble, seed=seed, interval="open")
        elif getattr(engine, "d", d) != d:
            raise ValueError(f"the engine has {engine.d} dimensions, but {self._motion.steps} "
                             f"times of {count} factors take {d}")
        self.engine = engine

    @property
    def times(self) -> npt.NDArray[np.float64]:
        """The times t_1 .. t_m, as a float64 array."""
        return np.array(self._times)

    @property
    def factors(self) -> int:
        """The number of factors."""
        return self._motion.factors

    @property
    def dimensions(self) -> int:
        """The dimensions of the engine's points that one path takes: steps * factors."""
        return self._motion.dimensions

    def transform(self, z: npt.ArrayLike) -> npt.NDArray[np.float64]:
        """Paths from standard normals, row by row.

        Parameters
        ----------
        z : array_like
            An (n, dimensions) array of standard normals (dimension k as `ordering` assigns it).

        Returns
        -------
        ndarray
            The (n, steps, factors) paths.

        Examples
        --------
        >>> import sobol_points
        >>> m = sobol_points.BrownianMotion([1.0, 2.0], construction="standard", drift=0.5)
        >>> m.transform([[1.0, 1.0]])[0, :, 0]  # 0.5 t + W(t), W(1) = 1, W(2) = 2
        array([1.5, 3. ])
        """
        rows, _ = _rows(np.atleast_2d(z), self._motion.dimensions)
        out = np.empty((rows.shape[0], self._motion.steps, self._motion.factors))
        self._motion.transform(rows, out.reshape(rows.shape[0], -1))
        return out

    def random(self, n: int = 1) -> npt.NDArray[np.float64]:
        """The next `n` paths of the engine.

        Parameters
        ----------
        n : int
            The number of paths (the engine's next `n` points).

        Returns
        -------
        ndarray
            An (n, steps, factors) array: ``[i, j, f]`` is factor f of path i at t_{j+1}.

        Examples
        --------
        >>> import sobol_points
        >>> sobol_points.BrownianMotion([0.5, 1.0], factors=3, seed=1).random(8).shape
        (8, 2, 3)
        """
        if _open_interval_engine(self.engine):
            # Fused in the core: the points, their normals and the paths of each piece in one
            # worker's cache, bit for bit transform(ndtri(engine.random(n))).
            paths = np.asarray(self.engine._paths(self._motion, n), dtype=np.float64)
            return paths.reshape(paths.shape[0], self._motion.steps, self._motion.factors)
        points = np.asarray(self.engine.random(n), dtype=np.float64)
        points = 0.5 + (1 - _SQUEEZE) * (points - 0.5)
        return self.transform(np.asarray(ndtri(points)))
