"""Post-processing of an engine's samples: random-cd and lloyd, as ``optimization=`` selects.

Both move points for a better score on their own criterion and so give up the net: an
optimized sample is no longer a (t, m, s)-net, its points no longer the sequence's.
"""

from __future__ import annotations

import numpy as np
import numpy.typing as npt

from . import _core

_METHODS = ("random-cd", "lloyd")

# random-cd: swaps tried at most, and tried in a row without a gain before it stops.
_CD_ITERATIONS = 10_000
_CD_PATIENCE = 100
# lloyd: iterations, and the uniform points per sample point that estimate the centroids.
_LLOYD_ITERATIONS = 10
_LLOYD_DENSITY = 64
_LLOYD_MAX_PROBES = 2**18


def method_of(optimization: str | None) -> str | None:
    """The method's name in lower case, or None; refuses an unknown name as SciPy does."""
    if optimization is None:
        return None
    name = optimization.lower() if isinstance(optimization, str) else optimization
    if name not in _METHODS:
        raise ValueError(f"{optimization!r} is not a valid optimization method. It must be one"
                         f" of {set(_METHODS)!r}")
    return name


def optimize(method: str, sample: npt.NDArray[np.float64], seed: int,
             threads: int = 1) -> npt.NDArray[np.float64]:
    """`sample` (an (n, d) float64 array, Fortran-ordered) optimized in place by `method`, on
    `threads` threads where the method shares its work (0: every core). Ctrl-C stops random-cd
    with the sample as it was."""
    n, d = sample.shape
    if n < 2 or d == 0:
        return sample
    if method == "random-cd":
        if d >= 2:
            _core.lower_centered_discrepancy(sample, seed, _CD_ITERATIONS, _CD_PATIENCE, threads)
        return sample
    sample[...] = _lloyd(sample, seed)
    return sample


def _probes(d: int, n: int, seed: int) -> npt.NDArray[np.float64]:
    """The first n points of d Owen-scrambled dimensions of `seed`, on every core: the
    ``Sobol(d, seed=seed, scramble="owen").random(n)`` of the engine, made by its compiled half
    (which the engine itself is made of)."""
    probes = np.empty((n, d), order="F")
    _core.PointSource(first_dimension=1, dimensions=d, directions=None, gray=True, bits=53,
                      scramble=_core.Scramble.owen, seed=seed).fill_run(
                          0, probes, _core.Output.half_open, 0)
    return probes


def _nearest(probes: npt.NDArray[np.float64],
             sample: npt.NDArray[np.float64]) -> npt.NDArray[np.intp]:
    """The index of the sample point nearest to each probe (squared Euclidean distance)."""
    try:
        from scipy.spatial import cKDTree
    except ImportError:  # pragma: no cover - depends on the machine
        cKDTree = None
    if cKDTree is not None:
        return cKDTree(sample).query(probes)[1]
    nearest = np.empty(len(probes), dtype=np.intp)
    norms = np.einsum("ij,ij->i", sample, sample)
    for start in range(0, len(probes), 4096):
        block = probes[start:start + 4096]
        distance = norms[np.newaxis, :] - 2 * block @ sample.T
        nearest[start:start + 4096] = np.argmin(distance, axis=1)
    return nearest


def _energy(probes: npt.NDArray[np.float64], sample: npt.NDArray[np.float64]) -> float:
    """The quantization energy: the mean squared distance from a probe to its nearest point,
    the quantity that Lloyd's iterations lower."""
    nearest = _nearest(probes, sample)
    return float(np.mean(np.sum((probes - sample[nearest]) ** 2, axis=1)))


def _lloyd(sample: npt.NDArray[np.float64], seed: int) -> npt.NDArray[np.float64]:
    """Lloyd's iterations towards a centroidal Voronoi tessellation of the unit cube: each point
    moves to the centroid of its Voronoi cell, estimated from scrambled Sobol probes, with an
    over-relaxation that starts at 2 and decays to 1. Returns the iterate of lowest energy on the
    probes (the input itself if none is lower)."""
    n, d = sample.shape
    m = int(np.ceil(np.log2(min(_LLOYD_DENSITY * n, _LLOYD_MAX_PROBES))))
    probes = _probes(d, 2**m, seed)
    best = np.array(sample, order="F")
    best_energy = _energy(probes, best)
    current = best.copy()
    for step in range(_LLOYD_ITERATIONS):
        relax = 1 + np.exp(-4 * step / _LLOYD_ITERATIONS)
        nearest = _nearest(probes, current)
        counts = np.bincount(nearest, minlength=n)
        sums = np.zeros_like(current)
        np.add.at(sums, nearest, probes)
        filled = counts > 0
        centroid = current.copy()
        centroid[filled] = sums[filled] / counts[filled, np.newaxis]
        current = np.clip(current + relax * (centroid - current), 0, 1)
        energy = _energy(probes, current)
        if energy < best_energy:
            best, best_energy = current.copy(), energy
    return best
