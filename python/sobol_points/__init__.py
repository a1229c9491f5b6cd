"""Sobol points for NumPy.

``sobol_points.Sobol(d, ...)`` is an engine with the methods of SciPy's ``scipy.stats.qmc.Sobol``
(``random``, ``random_base2``, ``integers``, ``fast_forward``, ``reset``) plus ``raw`` (integer
coordinates), ``points`` (random access by index), ``out=`` and ``threads``; when SciPy is
installed it is a ``scipy.stats.qmc.QMCEngine``. ``sobol_points.generator_matrix(dim, bits)`` gives a
dimension's generator matrix; ``sobol_points.discrepancy(sample)`` a sample's discrepancy
(SciPy's signature, exact digits) and ``sobol_points.tvalues(d, m)`` the t-values of the pairs
of dimensions; ``sobol_points.dask.random(d, n, chunks=...)`` a Dask array of points.
"""

import importlib

from ._engine import Sobol, generator_matrix
from ._quality import discrepancy, tvalues

__all__ = ["Sobol", "generator_matrix", "discrepancy", "tvalues", "dask"]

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
