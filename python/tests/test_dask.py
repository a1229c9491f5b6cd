"""Dask arrays of points, computed on a real cluster of two worker processes."""

import os

import numpy as np
import pytest

import sobol_points

distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.array")
import sobol_points.dask  # noqa: E402  (after the skip: Dask is optional)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.filterwarnings("ignore:The balance properties")
@pytest.mark.parametrize("d, n, chunks, kwargs", [
    (5, 1000, (300, 2), dict(scramble=False)),
    (3, 4096, 1024, dict(scramble=False, bits=30, order="standard")),
    (40, 5000, ((1, 999, 4000), (13, 27)), dict(scramble=False, interval="open")),
])
def test_the_array_equals_the_eager_points(client, d, n, chunks, kwargs):
    array = sobol_points.dask.random(d, n, chunks=chunks, seed=17, **kwargs)
    expected = sobol_points.Sobol(d, seed=17, **kwargs).random(n)
    computed = client.compute(array).result()
    np.testing.assert_array_equal(computed, expected)
    pids = set(client.run(os.getpid).values())  # made by two other processes
    assert len(pids) == 2 and os.getpid() not in pids


def test_each_chunk_is_made_alone():
    array = sobol_points.dask.random(4, 2**12, chunks=(1000, 3), scramble=False)
    graph = dict(array.__dask_graph__())
    chunks = [key for key in graph if isinstance(key, tuple) and key[0] == array.name]
    assert len(chunks) == array.npartitions == 10
    from dask.core import get_dependencies

    for key in chunks:  # nothing but the chunk's own location
        assert all(dep[0] != array.name for dep in get_dependencies(graph, key))
