"""A user's program with calls that the package's types refuse: `mypy --strict` must report an
error on each line marked "refused", and on no other (tools/check.d/83-python-lint.sh)."""

import numpy as np
import numpy.typing as npt

import sobol_points

sobol_points.Sobol("3")  # refused
sobol_points.Sobol(2, scramble="nested")  # refused
sobol_points.Sobol(2, seed=1.5)  # refused
sobol_points.Sobol(2, order="sorted")  # refused
sobol_points.Sobol(2).random(2.5)  # refused
whole: npt.NDArray[np.int64] = sobol_points.Sobol(2).random(4)  # refused
sobol_points.tvalues(3, 10, directions=3.5)  # refused
sobol_points.discrepancy(np.zeros((2, 2)), method="XD")  # refused
sobol_points.generator_matrix(2)  # refused
sobol_points.confidence_interval([1.0, 2.0], "normal")  # refused
sobol_points.integrate(lambda x: x.sum(axis=1), 2, interval="normal")  # refused
sobol_points.integrate(lambda x: x.sum(axis=1), 2, scramble="nested")  # refused
sobol_points.integrate(lambda: 1.0, 2)  # refused
