"""Sobol points for NumPy.

``Sobol(d, ...)`` is an engine with the methods and meanings of SciPy's
``scipy.stats.qmc.Sobol`` (``random``, ``random_base2``, ``integers``, ``fast_forward``,
``reset``) plus ``raw`` (the integer coordinates), ``points`` (random access by index), ``out=``
(a caller's array) and ``threads``; where SciPy is installed it is a
``scipy.stats.qmc.QMCEngine``. It fills Fortran-ordered arrays from C++ kernels with the GIL
released. ``generator_matrix(dim, bits)`` gives a dimension's generator matrix,
``discrepancy(sample)`` a sample's discrepancy (SciPy's signature, exact digits),
``tvalues(d, m)`` the t-values of the pairs of dimensions,
``confidence_interval(values)`` the interval of an integral from randomized replicates' estimates
(Student t, median, empirical Bernstein or betting),
``integrate(f, d)`` an integral to a tolerance from the replicas of one engine,
``ndtri(p)`` the inverse normal CDF (SciPy's name and edges, within 2 ulp),
``MultivariateNormalQMC`` SciPy's multivariate normal on the package's engine,
``BrownianBridge(times)`` Brownian paths from normals in QuantLib's bridge
order, ``BrownianMotion(times, ...)`` paths of correlated factors from an engine, and
``sobol_points.dask.random(d, n, chunks=...)`` a Dask array of points made chunk by chunk.
A direction file whose text cannot be read raises ``DirectionFileError`` (a ``ValueError``); one
that cannot be opened or read, the system's ``OSError`` (``FileNotFoundError``, ...). The
package is typed (``py.typed``).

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
import types

from . import _core
from ._core import DirectionFileError
from ._engine import Sobol
from ._integrate import (ConfidenceInterval, IntegrationResult, confidence_interval,
                         integrate)
from ._matrices import generator_matrix
from ._normal import MultivariateNormalQMC, ndtri
from ._paths import BrownianBridge, BrownianMotion
from ._quality import discrepancy, tvalues

__all__ = ["Sobol", "generator_matrix", "discrepancy", "tvalues", "confidence_interval",
           "ConfidenceInterval", "integrate", "IntegrationResult", "DirectionFileError", "ndtri",
           "MultivariateNormalQMC", "BrownianBridge", "BrownianMotion", "dask"]
__version__ = _core.__version__

# The extension's error, under the name that users import it by.
DirectionFileError.__module__ = __name__
DirectionFileError.__doc__ = """Direction numbers whose text cannot be read.

A ``ValueError`` whose message names the file, the line and what is wrong there, raised by
every call that takes ``directions=`` (``Sobol``, ``generator_matrix``, ``tvalues``,
``sobol_points.dask.random``). A file that cannot be opened or read raises the system's
``OSError`` instead (``FileNotFoundError`` for a missing one), which names it too.

Examples
--------
>>> import sobol_points
>>> try:
...     sobol_points.Sobol(2, directions="/dev/null")
... except sobol_points.DirectionFileError as error:
...     print(error)
/dev/null: line 1: the header line is missing: the text is empty
"""

try:  # SciPy is optional: where it is, the engine is one of its QMC engines.
    from scipy.stats import qmc as _qmc
except ImportError:  # pragma: no cover - depends on the machine
    pass
else:
    _qmc.QMCEngine.register(Sobol)


def __getattr__(name: str) -> types.ModuleType:
    if name == "dask":
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
