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


def test_a_relative_directions_file_is_read_once_when_the_array_is_made(client, tmp_path,
                                                                        monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "directions.txt").write_text("d s a m_i\n2 1 0 1\n3 2 1 1 3\n")
    array = sobol_points.dask.random(3, 256, chunks=(100, 2), seed=3, directions="directions.txt")
    (tmp_path / "directions.txt").write_text("d s a m_i\n2 1 0 1\n3 2 1 3 1\n")  # an edit...
    monkeypatch.chdir("/")  # ...and another folder change nothing
    np.testing.assert_array_equal(client.compute(array).result(),
                                  sobol_points.Sobol(3, seed=3).random(256))


@pytest.mark.parametrize("n, chunks, kwargs, error, words", [
    (8, (4, (0, 2)), {}, ValueError, "chunks: every chunk needs at least one column"),
    (-1, 4, {}, ValueError, "n must be non-negative"),
    (2.5, 4, {}, TypeError, "n must be an integer"),
    (17, 4, dict(bits=4), ValueError, "n: at most 2\\*\\*4=16"),
])
def test_bad_arrays_are_refused_when_made(n, chunks, kwargs, error, words):
    with pytest.raises(error, match=words):
        sobol_points.dask.random(2, n, chunks=chunks, **kwargs)


def test_the_array_warns_as_the_engine_does(client):
    with pytest.warns(UserWarning, match="balance properties"):
        sobol_points.dask.random(2, 3, chunks=2)
    assert client.compute(sobol_points.dask.random(0, 4, chunks=2)).result().shape == (4, 0)
