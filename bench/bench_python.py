#!/usr/bin/env python3
"""Benchmark of the Python module bvx, each figure against a baseline timed in this process.

Google Benchmark cannot time Python code, so this script times both sides itself, alternating
them round by round so that a noisy machine hits both alike, and prints min and median:

  depth_slice  bvx's f.depth_slice[k] against segyio's f.depth_slice[k] on the same 512^3
               float survey (segyio reads the SEG-Y that `bvx export` wrote from the bvx file)
  box          bvx's f.read(box, out=...) against the C++ reader reading the same box into
               one reused buffer on one thread (bvx._time_library_read), with the module
               also on one thread; both sides repeat the read in blocks after an untimed one
  threads      bvx's f.read of the whole survey, and of a slab 64 inlines thick, on all the
               file's threads against the same read on one thread (threads=1)

  PYTHONPATH=build/bench/python BVX_TOOL=build/bench/bin/bvx python3 bench/bench_python.py

It writes about 1.2 GiB into a temporary folder and removes it at exit.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy as np
import segyio

import bvx


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def report(name, ours, base, base_name, speedup):
    """speedup: print baseline time / bvx time (how many times faster bvx is); otherwise
    bvx time / baseline time (1.2 means bvx takes 20% longer)."""
    mo, mb = min(ours), min(base)
    do, db = statistics.median(ours), statistics.median(base)
    ratio = (mb / mo, db / do) if speedup else (mo / mb, do / db)
    label = f"{base_name}/bvx" if speedup else f"bvx/{base_name}"
    print(f"{name:<42} bvx min {mo * 1e3:8.2f} median {do * 1e3:8.2f} ms | "
          f"{base_name} min {mb * 1e3:8.2f} median {db * 1e3:8.2f} ms | "
          f"{label} min {ratio[0]:6.2f}x median {ratio[1]:6.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=512, help="edge of the cubic survey")
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    tool = os.environ.get("BVX_TOOL") or shutil.which("bvx")
    if not tool:
        raise SystemExit("set BVX_TOOL to the bvx command-line tool")

    work = tempfile.mkdtemp(prefix="bench-python-")
    try:
        n = args.size
        path, sgy = os.path.join(work, "s.bvx"), os.path.join(work, "s.sgy")
        for cmd in (["synth", path, "--format", "float", "--size", f"{n},{n},{n}", "--quiet"],
                    ["export", path, sgy, "--quiet"]):
            subprocess.run([tool, *cmd], check=True)

        rounds = args.rounds
        with bvx.open(path) as f, bvx.open(path, threads=1) as f1, segyio.open(sgy) as s:
            ks = [n // 7 * i % n for i in range(1, rounds + 1)]
            np.testing.assert_array_equal(f.depth_slice[ks[0]], s.depth_slice[ks[0]])
            ours, ours1, base = [], [], []
            for k in ks:
                base.append(timed(lambda: s.depth_slice[k]))
                ours.append(timed(lambda: f.depth_slice[k]))
                ours1.append(timed(lambda: f1.depth_slice[k]))
            report(f"depth_slice (threads={f.threads})", ours, base, "segyio", True)
            report("depth_slice (threads=1)", ours1, base, "segyio", True)

            s.mmap()
            mm = []
            for k in ks:
                mm.append(timed(lambda: s.depth_slice[k]))
            report(f"depth_slice (threads={f.threads})", ours, mm, "segyio-mmap", True)

            # Boxes of the same survey: in one brick column, across bricks, at level 1.
            for origin, size, level in [((64, 64, 64), (64, 64, 64), 0),
                                        ((100, 100, 100), (200, 160, 120), 0),
                                        ((10, 20, 30), (128, 128, 128), 1)]:
                # Blocks of repeated reads, each side after a read of its own: a read through
                # one reader makes the next read of the same pages through another reader of
                # the file slower, so strict alternation would time neither side warm.
                out = np.empty(size, dtype=np.float32)
                ours, base = [], []
                for _ in range(3):
                    base.extend(bvx._time_library_read(path, origin, size, level, np.float32,
                                                       rounds))
                    f1.read(origin, size, level=level, out=out)
                    for _ in range(rounds):
                        ours.append(timed(lambda: f1.read(origin, size, level=level, out=out)))
                np.testing.assert_array_equal(out, f.read(origin, size, level=level))
                report(f"box {origin} {size} L{level} (threads=1)", ours, base, "C++", False)

            # All of the file's threads against one thread, each side in blocks after a read
            # of its own, into one reused array: the whole volume, and a slab one brick thick
            # (which cannot be cut along its first axis).
            for name, size in (("whole volume", (n, n, n)), ("64-inline slab", (64, n, n))):
                out = np.empty(size, dtype=np.float32)
                ours, base = [], []
                for _ in range(3):
                    for g, times in ((f1, base), (f, ours)):
                        g.read((0, 0, 0), size, out=out)
                        for _ in range(max(3, rounds // 3)):
                            times.append(timed(lambda: g.read((0, 0, 0), size, out=out)))
                report(f"{name} (threads={f.threads})", ours, base, "threads=1", True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
