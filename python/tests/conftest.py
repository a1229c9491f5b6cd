"""What the tests share: every randomization the engine offers, every call that reads a
direction file, and a Ctrl-C where a test wants it."""

import importlib
import signal
import types

import pytest

import sobol_points
from sobol_points import _core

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


@pytest.fixture
def ctrl_c():
    """A Ctrl-C at a point of the extension's long work that the test chooses, with no timer.

    ``state = ctrl_c(when)`` raises SIGINT in the process at the first point where the long work
    of a call on the main thread (a fill, the t-values) looks for signals and ``when(check)`` is
    true, ``check`` counting those points from 1 (the first is before any chunk runs).
    ``state.checks`` counts the points seen, ``state.fired`` is the one where the signal was
    raised (None before): work that heeds the signal looks no further, so the two are equal
    after it. The fixture rests on ``_core._set_interruption_hook`` and removes its hook after
    the test.
    """
    state = types.SimpleNamespace(checks=0, fired=None)

    def arm(when):
        def hook():
            state.checks += 1
            if state.fired is None and when(state.checks):
                state.fired = state.checks
                signal.raise_signal(signal.SIGINT)

        _core._set_interruption_hook(hook)
        return state

    yield arm
    _core._set_interruption_hook(None)
