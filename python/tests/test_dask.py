"""dask and xarray: lazy arrays of whole bricks, computed on a cluster of worker processes."""

import os
import signal
import time

import dask.array as da
import numpy as np
import pytest
import xarray as xr
from distributed import Client, LocalCluster

import bvx

SHAPE = (150, 100, 140)  # partial bricks along every axis


@pytest.fixture(scope="module")
def volume(tmp_path_factory):
    rng = np.random.default_rng(11)
    data = rng.normal(0, 10, SHAPE).astype(np.float32)
    path = tmp_path_factory.mktemp("dask") / "v.bvx"
    corners = [(1000.0, 2000.0), (1000.0 + 149 * 25, 2000.0 + 149 * 5),
               (1000.0 - 99 * 10, 2000.0 + 99 * 12.5)]
    bvx.create(path, data, format="float", ilines=np.arange(300, 300 + 2 * SHAPE[0], 2),
               xlines=np.arange(10, 10 + SHAPE[1]), samples=np.arange(SHAPE[2]) * 4 + 8,
               corners=corners, coordinate_unit="metre")
    return str(path), data, corners


@pytest.fixture(scope="module")
def client():
    """Four single-threaded worker processes on the loopback interface."""
    cluster = LocalCluster(n_workers=4, processes=True, threads_per_worker=1,
                           host="127.0.0.1", dashboard_address=None)
    c = Client(cluster)
    yield c
    # Stopped by their process ids too: the workers now running and their nannies.
    pids = (set(c.run(os.getpid).values()) | set(c.run(os.getppid).values())) - {os.getpid()}
    c.close()
    cluster.close()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                ours = b"multiprocessing" in cmdline.read()  # not a reused id
            if ours:
                os.kill(pid, signal.SIGKILL)
        except (FileNotFoundError, ProcessLookupError):
            pass  # gone with the cluster


def rms_map(x):
    return np.sqrt((x.astype(np.float64) ** 2).mean(axis=2))


def test_cluster_rms_map_xarray_mean_and_writing(volume, client, tmp_path):
    path, data, _ = volume
    lazy = bvx.to_dask(path)
    assert lazy.shape == SHAPE and lazy.dtype == np.float32
    for edges in lazy.chunks[:2]:
        assert all(e % bvx.BRICK_EDGE == 0 for e in edges[:-1])
    np.testing.assert_allclose(rms_map(lazy).compute(), rms_map(data), rtol=1e-12)

    # Files travel by name; a worker reads on one thread unless told otherwise.
    with bvx.open(path) as f:
        assert client.submit(lambda g: (g.threads, g.name), f).result() == (1, path)
        assert client.submit(lambda g: g.threads, bvx.open(path, threads=3)).result() == 3

    ds = xr.open_dataset(path, engine="bvx", chunks={})
    assert float(ds["data"].mean().compute()) == pytest.approx(data.astype(np.float64).mean(),
                                                               rel=1e-9, abs=1e-9)

    # Writing from the cluster: slab by slab in order, the same file as from memory.
    out = tmp_path / "from-dask.bvx"
    bvx.create(out, da.from_array(data, chunks=(50, 50, 70)) * 2, format="float",
               ilines=ds.iline.values)
    with bvx.open(out) as f:
        np.testing.assert_array_equal(f[...], data * 2)
        np.testing.assert_array_equal(f.ilines, ds.iline.values)
        assert f.value_range == (float((data * 2).min()), float((data * 2).max()))


def slow(block):
    time.sleep(0.05)
    return block


def test_worker_killed_mid_job(volume, client):
    path, data, _ = volume
    lazy = bvx.to_dask(path, chunks=64).map_blocks(slow, dtype=np.float32)
    future = client.compute(rms_map(lazy))
    pids = client.run(os.getpid)
    # Kill a worker once it is busy with the job; the scheduler gives its work to the others.
    deadline = time.monotonic() + 30
    while not any(client.processing().values()):
        assert time.monotonic() < deadline, "the job never started"
        time.sleep(0.01)
    busy = next(w for w, tasks in client.processing().items() if tasks)
    os.kill(pids[busy], signal.SIGKILL)
    np.testing.assert_allclose(future.result(timeout=120), rms_map(data), rtol=1e-12)
    assert pids[busy] not in client.run(os.getpid).values()
