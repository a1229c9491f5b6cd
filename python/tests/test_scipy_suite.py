"""SciPy's own tests of its Sobol engine, run with this package's engine in its place.

The test classes come from SciPy's installed test module (the shared QMCEngineTests and
TestSobol); their tests that name ``qmc.Sobol`` directly see this engine too, through the test
module's ``qmc``. The only tests excused are those pinned to values that SciPy's own random
generator draws: no other engine can give them.
"""

import types

import pytest

import sobol_points

test_qmc = pytest.importorskip("scipy.stats.tests.test_qmc")

# Pinned to SciPy's random generator: the scrambled reference points `scramble_nd` are the
# points that SciPy's own scrambling draws from its seed.
EXCUSED = {
    "test_sample[Scrambled]": "compares with the points SciPy's generator scrambles",
}


@pytest.fixture(autouse=True)
def _this_engine_as_qmc_sobol(monkeypatch, request):
    if request.node.name in EXCUSED:
        request.applymarker(pytest.mark.xfail(reason=EXCUSED[request.node.name], strict=True))
    qmc = types.SimpleNamespace(**vars(test_qmc.qmc))
    qmc.Sobol = sobol_points.Sobol
    monkeypatch.setattr(test_qmc, "qmc", qmc)


class TestSobolSuite(test_qmc.TestSobol):
    qmce = sobol_points.Sobol
