"""A user's program over the package's whole public API, which `mypy --strict` must pass with
every result of the type stated here (tools/check.d/83-python-lint.sh): an untyped call, or a
result of type Any, fails it."""

from typing import assert_type

import dask.array.core
import numpy as np
import numpy.typing as npt

import sobol_points
import sobol_points.dask

engine = sobol_points.Sobol(3, scramble="owen", seed=np.random.default_rng(1), bits=40,
                            order="standard", threads=2, interval="open", optimization=None,
                            interlace=1)
assert_type(engine, sobol_points.Sobol)
assert_type(engine.random(8), npt.NDArray[np.float64])
assert_type(engine.random(4, out=np.empty((4, 3), order="F"), workers=-1),
            npt.NDArray[np.float64])
assert_type(engine.random_base2(4), npt.NDArray[np.float64])
assert_type(engine.raw(4, out=np.empty((4, 3), dtype=np.uint64)), npt.NDArray[np.uint64])
assert_type(engine.integers(10, u_bounds=[20, 30, 40], n=4, endpoint=True),
            npt.NDArray[np.int64])
assert_type(engine.points(np.arange(4)), npt.NDArray[np.float64])
assert_type(engine.fast_forward(2).reset(), sobol_points.Sobol)
assert_type(engine.spawn(2), list[sobol_points.Sobol])
for number in (engine.d, engine.seed, engine.num_generated, engine.maxn, engine.bits,
               sobol_points.Sobol.MAXDIM):
    assert_type(number, int)

columns = np.array([[2**63, 2**62], [2**63, 2**63 + 2**62]], dtype=np.uint64)
assert_type(sobol_points.Sobol(2, scramble=False, seed=np.uint64(7), directions=columns),
            sobol_points.Sobol)
assert_type(sobol_points.generator_matrix(2, 8, directions=None, interlace=2),
            npt.NDArray[np.uint8])
assert_type(sobol_points.tvalues(3, 10, projections=3, threads=None), npt.NDArray[np.int64])
assert_type(sobol_points.discrepancy(engine.random(8), method="WD", workers=-1), float)
assert_type(sobol_points.dask.random(2, 16, chunks=(8, 2), seed=3), dask.array.core.Array)

interval = sobol_points.confidence_interval(np.ones((16, 2)), "bernstein", confidence=0.9,
                                            bounds=(0.0, [1.0, 2.0]))
assert_type(interval, sobol_points.ConfidenceInterval)
for part in interval:
    assert_type(part, float | npt.NDArray[np.float64])

result = sobol_points.integrate(lambda x: x.prod(axis=1), 3, abs_tol=1e-4, rel_tol=0.0,
                                confidence=0.9, replicas=8, n_init=2**8, n_max=2**12,
                                scramble="lms+shift", seed=np.random.default_rng(1),
                                interval="median", bounds=None, interlace=1, directions=None)
assert_type(result, sobol_points.IntegrationResult)
assert_type(result.estimate, float | npt.NDArray[np.float64])
for end in result.interval:
    assert_type(end, float | npt.NDArray[np.float64])
assert_type(result.values, npt.NDArray[np.float64])
assert_type(result.converged, bool)
for count in (result.n, result.replicas, result.evaluations):
    assert_type(count, int)

try:
    sobol_points.Sobol(2, directions="numbers.txt")
except sobol_points.DirectionFileError as error:
    assert_type(error, sobol_points.DirectionFileError)
    assert_type(str(error), str)
