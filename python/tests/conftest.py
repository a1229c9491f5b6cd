"""What the tests share: every randomization the engine offers, and a Ctrl-C where a test wants
it."""

import signal
import types

import pytest

from sobol_points import _core

# Each value of the engine's `scramble`.
SCRAMBLES = [False, True, "lms", "shift", "owen"]


@pytest.fixture(params=SCRAMBLES, ids=str)
def scramble(request):
    return request.param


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
