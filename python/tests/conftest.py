"""What the tests share: every randomization the engine offers."""

import pytest

# Each value of the engine's `scramble`.
SCRAMBLES = [False, True, "lms", "shift", "owen"]


@pytest.fixture(params=SCRAMBLES, ids=str)
def scramble(request):
    return request.param
