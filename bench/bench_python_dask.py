#!/usr/bin/env python3
"""Benchmark: an RMS-amplitude map of a float survey through bvx.to_dask on a cluster of four
single-threaded worker processes, against two baselines timed in the same process, round by
round so that a noisy machine hits all sides alike (min and median printed):

  numpy loop   a single-threaded numpy loop over the survey held in memory, inline by inline
  read all     f.read of the whole volume on all cores (bvx.open(threads=0)), then the same
               reduction with numpy

  PYTHONPATH=build/native/python python3 bench/bench_python_dask.py [--size 512] [--rounds 7]

It writes a size^3 float file (512 MiB for 512) into a temporary folder and removes it at exit.
"""

import argparse
import os
import shutil
import statistics
import tempfile
import time

import numpy as np
from distributed import Client, LocalCluster

import bvx


def rms_numpy_loop(cube):
    out = np.empty(cube.shape[:2], dtype=np.float32)
    for i in range(cube.shape[0]):
        section = cube[i]
        out[i] = np.sqrt((section * section).mean(axis=-1))
    return out


def rms_dask(path, round_name):
    # Keys of their own each round: the cluster must not hand back a result it still holds.
    lazy = bvx.to_dask(path, name=round_name)
    return ((lazy * lazy).mean(axis=2) ** 0.5).compute()


def rms_read_all(path):
    with bvx.open(path, threads=0) as f:
        return rms_numpy_loop(f.read((0, 0, 0), f.shape))


def line(name, ours, base):
    mo, mb = min(ours), min(base)
    do, db = statistics.median(ours), statistics.median(base)
    print(f"cluster vs {name:<11} cluster min {mo * 1e3:8.1f} median {do * 1e3:8.1f} ms | "
          f"{name} min {mb * 1e3:8.1f} median {db * 1e3:8.1f} ms | "
          f"{name}/cluster min {mb / mo:5.2f}x median {db / do:5.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=512, help="edge of the cubic survey")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    n = args.size
    work = tempfile.mkdtemp(prefix="bench-python-dask-")
    try:
        rng = np.random.default_rng(5)
        k = np.arange(n, dtype=np.float32)
        cube = np.empty((n, n, n), dtype=np.float32)
        for i in range(n):
            cube[i] = np.sin(0.05 * k[None, :] + 0.11 * k[:, None] + 0.02 * i) * 100
            cube[i] += rng.normal(0, 5, (n, n)).astype(np.float32)
        path = os.path.join(work, "survey.bvx")
        bvx.create(path, cube, format="float")
        cluster = LocalCluster(n_workers=4, processes=True, threads_per_worker=1,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
        try:
            want = rms_numpy_loop(cube)
            for fn in (lambda: rms_dask(path, "warm"), lambda: rms_read_all(path)):
                np.testing.assert_allclose(fn(), want, rtol=1e-4)  # warm, and the same map
            times = {"cluster": [], "numpy loop": [], "read all": []}
            for r in range(args.rounds):
                for name, fn in (("cluster", lambda: rms_dask(path, f"round-{r}")),
                                 ("numpy loop", lambda: rms_numpy_loop(cube)),
                                 ("read all", lambda: rms_read_all(path))):
                    t0 = time.perf_counter()
                    fn()
                    times[name].append(time.perf_counter() - t0)
            print(f"RMS map of a {n}^3 float survey, {args.rounds} rounds, "
                  f"{len(os.sched_getaffinity(0))} cores")
            line("numpy loop", times["cluster"], times["numpy loop"])
            line("read all", times["cluster"], times["read all"])
        finally:
            client.close()
            cluster.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
