"""Brownian paths against external references: QuantLib's bridge and its generator's orderings of
the normals (Debian's quantlib-python, on the very same normals), NumPy's eigensolver for the
principal components; and the shapes and refusals of the Python side."""

import numpy as np
import pytest

import sobol_points
from sobol_points import _core


def _times(kind, m, rng):
    if kind == "equal":
        return np.arange(1, m + 1) * 0.25
    return np.cumsum(rng.uniform(0.01, 1.0, m))


@pytest.mark.parametrize("m", [1, 2, 3, 7, 16, 33, 100])
@pytest.mark.parametrize("kind", ["equal", "uneven"])
def test_the_bridge_is_quantlibs_on_the_same_normals(m, kind):
    ql = pytest.importorskip("QuantLib")
    rng = np.random.default_rng(m)
    times = _times(kind, m, rng)
    z = rng.standard_normal((20, m))
    ours = sobol_points.BrownianBridge(times).transform(z)
    theirs = ql.BrownianBridge(list(times))
    steps = np.sqrt(np.diff(np.concatenate([[0.0], times])))
    for row, path in zip(z, ours):
        # QuantLib returns the increments over the square roots of the steps: cumulate them.
        increments = np.array(theirs.transform(list(row))) * steps
        np.testing.assert_allclose(path, np.cumsum(increments), rtol=0, atol=1e-12)


@pytest.mark.parametrize("factors, steps", [(3, 4), (2, 5), (4, 2), (1, 6)])
@pytest.mark.parametrize("ordering", ["factors", "steps", "diagonal"])
def test_the_orderings_are_quantlibs_sobol_brownian_generator(factors, steps, ordering):
    ql = pytest.importorskip("QuantLib")
    kinds = {"factors": ql.SobolBrownianGenerator.Factors,
             "steps": ql.SobolBrownianGenerator.Steps,
             "diagonal": ql.SobolBrownianGenerator.Diagonal}
    generator = ql.SobolBrownianGenerator(factors, steps, kinds[ordering], 0, ql.SobolRsg.JoeKuoD6)
    # The generator's own normals: its Sobol points through QuantLib's inverse normal CDF.
    points = ql.SobolRsg(factors * steps, 0, ql.SobolRsg.JoeKuoD6)
    inverse = ql.InverseCumulativeNormal()
    motion = _core.BrownianMotion(times=[float(t) for t in range(1, steps + 1)],
                                  construction="bridge", factors=factors, correlation=[],
                                  ordering=ordering, drift=[], diffusion=[])
    for _ in range(40):
        generator.nextPath()
        increments = []
        for _ in range(steps):
            step = ql.DoubleVector(factors)
            generator.nextStep(step)
            increments.append(list(step))
        z = np.array([[inverse(u) for u in points.nextSequence().value()]])
        paths = np.empty_like(z)
        motion.transform(z, paths)
        np.testing.assert_allclose(paths.reshape(steps, factors), np.cumsum(increments, axis=0),
                                   rtol=0, atol=1e-12)


@pytest.mark.parametrize("m", [1, 2, 5, 64, 300])
@pytest.mark.parametrize("kind", ["equal", "uneven"])
def test_the_principal_components_are_numpys(m, kind):
    rng = np.random.default_rng(100 + m)
    times = _times(kind, m, rng)
    motion = _core.BrownianMotion(times=list(times), construction="pca", factors=1,
                                  correlation=[], ordering="steps", drift=[], diffusion=[])
    loadings = np.empty((m, m))
    motion.transform(np.eye(m), loadings)  # row k: the path of the k-th unit normal
    values, vectors = np.linalg.eigh(np.minimum.outer(times, times))
    values, vectors = values[::-1], vectors[:, ::-1]
    scale = values[0]
    np.testing.assert_allclose((loadings ** 2).sum(axis=1), values, rtol=0, atol=1e-12 * scale)
    # Each component up to its sign, where its eigenvalue stands apart from the others.
    for k in range(min(m, 20)):
        got = loadings[k] / np.sqrt(values[k])
        want = vectors[:, k] * np.sign(vectors[0, k])  # the first component positive
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-9)


def test_shapes_out_and_refusals():
    bridge = sobol_points.BrownianBridge([1.0, 2.0, 3.0])
    np.testing.assert_array_equal(bridge.times, [1.0, 2.0, 3.0])
    z = np.random.default_rng(3).standard_normal((5, 3))
    want = bridge.transform(z)
    assert want.shape == (5, 3)
    np.testing.assert_array_equal(bridge.transform(z[2]), want[2])
    np.testing.assert_array_equal(bridge.transform(np.asfortranarray(z)), want)
    out = np.empty((5, 3), order="F")
    assert bridge.transform(z, out=out) is out
    np.testing.assert_array_equal(out, want)
    in_place = z.copy()
    bridge.transform(in_place, out=in_place)
    np.testing.assert_array_equal(in_place, want)
    with pytest.raises(ValueError, match=r"shape \(n, 3\)"):
        bridge.transform(np.zeros((5, 4)))
    with pytest.raises(ValueError, match=r"out has shape \(3, 5\)"):
        bridge.transform(z, out=np.empty((3, 5)))
    for times, message in [([], "at least one time"), ([0.0, 1.0], r"times\[0\] = 0.000000"),
                           ([1.0, 1.0], r"times\[1\] = 1.000000 must be above times\[0\]"),
                           ([1.0, np.nan], r"times\[1\] is not finite"),
                           ([[1.0, 2.0]], "1-D")]:
        with pytest.raises(ValueError, match=message):
            sobol_points.BrownianBridge(times)
