"""Sobol points for NumPy.

``Sobol(d, ...)`` is an engine with the methods and meanings of SciPy's
``scipy.stats.qmc.Sobol`` (``random``, ``random_base2``, ``integers``, ``fast_forward``,
``reset``) plus ``raw`` (the integer coordinates), ``points`` (random access by index), ``out=``
(a caller's array) and ``threads``; where SciPy is installed it is a
``scipy.stats.qmc.QMCEngine``. It fills Fortran-ordered arrays from C++ kernels with the GIL
released. ``generator_matrix(dim, bits)`` gives a dimension's generator matrix,
``discrepancy(sample)`` a sample's discrepancy (SciPy's signature, exact digits),
``tvalues(d, m)`` the t-values of the pairs of dimensions, ``ndtri(p)`` the inverse normal CDF
(SciPy's name and edges, within 2 ulp), ``BrownianBridge(times)`` Brownian paths from normals in
QuantLib's bridge order, ``BrownianMotion(times, ...)`` paths of correlated factors from an engine,
and
``sobol_points.dask.random(d, n, chunks=...)`` a Dask array of points made chunk by chunk.

Examples
--------
>>> import sobol_points
>>> sobol_points.Sobol(2, scramble=False).random(4)
array([[0.  , 0.  ],
       [0.5 , 0.5 ],
       [0.75, 0.25],
       [0.25, 0.75]])
>>> x = sobol_points.Sobol(8, seed=2024).random_base2(10)
>>> x.shape, x.flags.f_contiguous
((1024, 8), True)
"""

import importlib

from . import _core
from ._engine import Sobol, generator_matrix
from ._normal import ndtri
from ._paths import BrownianBridge, BrownianMotion
from ._quality import discrepancy, tvalues

__all__ = ["Sobol", "generator_matrix", "discrepancy", "tvalues", "ndtri", "BrownianBridge",
           "BrownianMotion", "dask"]
__version__ = _core.__version__

try:  # SciPy is optional: where it is, the engine is one of its QMC engines.
    from scipy.stats import qmc as _qmc
except ImportError:  # pragma: no cover - depends on the machine
    pass
else:
    _qmc.QMCEngine.register(Sobol)


def __getattr__(name):
    if name == "dask":
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
