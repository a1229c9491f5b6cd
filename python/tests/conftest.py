"""What the tests share: every randomization the engine offers, and every call that reads a
direction file."""

import importlib

import pytest

import sobol_points

# Each value of the engine's `scramble`.
SCRAMBLES = [False, True, "lms", "shift", "owen"]


@pytest.fixture(params=SCRAMBLES, ids=str)
def scramble(request):
    return request.param


# Each call that takes `directions=`, on a set of at least 2 dimensions.
DIRECTION_CALLS = {
    "Sobol": lambda path: sobol_points.Sobol(2, directions=path, seed=1).random(4),
    "tvalues": lambda path: sobol_points.tvalues(2, 4, directions=path),
    "generator_matrix": lambda path: sobol_points.generator_matrix(2, 4, directions=path),
    "dask.random": lambda path: importlib.import_module("sobol_points.dask").random(
        2, 16, chunks=8, directions=path, seed=1).compute(scheduler="sync"),
}


@pytest.fixture(params=list(DIRECTION_CALLS))
def direction_call(request):
    """A call that reads the direction file at the path it is given."""
    if request.param == "dask.random":
        pytest.importorskip("dask.array")
    return DIRECTION_CALLS[request.param]
