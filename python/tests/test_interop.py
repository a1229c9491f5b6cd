"""Where SciPy takes a QMC engine, the engine works; without SciPy the package still does."""

import subprocess
import sys

import numpy as np
import pytest

import sobol_points

qmc = pytest.importorskip("scipy.stats.qmc")


def test_the_engine_is_a_scipy_qmc_engine():
    assert isinstance(sobol_points.Sobol(2), qmc.QMCEngine)


def test_multivariate_normal_draws_through_the_engine():
    mean, cov = np.array([1.0, -2.0]), np.array([[2.0, 0.6], [0.6, 1.0]])
    engine = sobol_points.Sobol(2, seed=12, interval="open")
    sample = qmc.MultivariateNormalQMC(mean, cov, engine=engine).random(2**12)
    assert engine.num_generated == 2**12 and np.all(np.isfinite(sample))
    np.testing.assert_allclose(sample.mean(axis=0), mean, atol=0.01)
    np.testing.assert_allclose(np.cov(sample.T), cov, atol=0.03)


def test_discrepancy_of_the_points_equals_scipys_for_the_same_points():
    ours = sobol_points.Sobol(4, scramble=False, bits=30).random_base2(8)
    theirs = qmc.Sobol(4, scramble=False).random_base2(8)
    assert qmc.discrepancy(ours) == qmc.discrepancy(theirs)
    assert qmc.discrepancy(sobol_points.Sobol(4, seed=3).random_base2(8)) < 1e-3


def test_the_package_works_without_scipy():
    script = ("import sys; sys.modules['scipy'] = None\n"
              "import sobol_points\n"
              "print(sobol_points.Sobol(3, seed=1).random_base2(4).shape)\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            check=True)
    assert result.stdout.strip() == "(16, 3)"
