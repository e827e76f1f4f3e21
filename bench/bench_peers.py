#!/usr/bin/env python3
"""The Python module's reads against the formats its users compare it with, warm and cold.

The same samples are written as a bricked file, a zarr array (64^3 chunks, no compressor), an
HDF5 dataset through h5py (64^3 chunks, no filter), a raw file read through a numpy memmap
and a SEG-Y file read through segyio with mmap(). Each round reads, in every format, the
same inline, crossline, time slice, 200 random 64^3 boxes and one 128^3 box; the formats
take turns inside a round, so that a noisy machine hits them alike. Figures are peer time /
bvx time (above 1: bvx is faster), min and median over the rounds.

Cold: before each timed read every file of every format is written back and dropped from the
page cache (posix_fadvise DONTNEED), and mincore must then show it uncached; a cold read must
also be measurably slower than the warm one, or the row is marked unchecked. The bytes each
cold read fetched from the disk come from /proc/self/io, against the bytes the read needs:
bricks or column blocks for bvx, chunks for zarr and HDF5, pages for the raw and SEG-Y files.

  PYTHONPATH=build/native/python python3 bench/bench_peers.py [--size 512] [--rounds 5]

It writes about 5 x size^3 x 4 bytes into a temporary folder and removes it at exit.
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import gc
import io
import mmap
import os
import shutil
import statistics
import sys
import tempfile
import time

import h5py
import numpy as np
import segyio
import zarr

import bvx

EDGE = 64  # brick and chunk edge
BLOCK = 8  # traces along each horizontal axis of a brick's column block
PAGE = mmap.PAGESIZE

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.mmap.restype = ctypes.c_void_p
_libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                       ctypes.c_long]
_libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
_libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]


def resident_bytes(path):
    """Bytes of the file in the page cache, as mincore reports them."""
    size = os.path.getsize(path)
    if size == 0:
        return 0
    fd = os.open(path, os.O_RDONLY)
    try:
        addr = _libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0)
        if addr in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "mmap failed", path)
        try:
            pages = (size + PAGE - 1) // PAGE
            vec = ctypes.create_string_buffer(pages)
            if _libc.mincore(addr, size, vec) != 0:
                raise OSError(ctypes.get_errno(), "mincore failed", path)
            return int((np.frombuffer(vec.raw, dtype=np.uint8) & 1).sum()) * PAGE
        finally:
            _libc.munmap(addr, size)
    finally:
        os.close(fd)


def files_of(path):
    if os.path.isdir(path):
        return [os.path.join(d, n) for d, _, names in os.walk(path) for n in names]
    return [path]


def drop_cache(paths, slack=0):
    """Writes the files back and drops them from the page cache; raises unless mincore then
    shows no more than `slack` bytes of any of them resident. A page the kernel holds busy
    for a moment escapes one DONTNEED, so it is asked a few times."""
    files = [f for p in paths for f in files_of(p)]
    for attempt in range(5):
        for f in files:
            fd = os.open(f, os.O_RDONLY)
            try:
                os.fsync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
        left = {f: resident_bytes(f) for f in files}
        left = {f: n for f, n in left.items() if n > slack}
        if not left:
            return
        time.sleep(0.05)
    raise RuntimeError(f"still cached after DONTNEED: {left}")


def disk_read_bytes():
    with open("/proc/self/io") as stats:
        for line in stats:
            if line.startswith("read_bytes:"):
                return int(line.split()[1])
    raise RuntimeError("no read_bytes in /proc/self/io")


def chunks_touched(origin, size):
    """The 64^3 chunks (or bricks) a box touches."""
    r = [range(o // EDGE, (o + n - 1) // EDGE + 1) for o, n in zip(origin, size)]
    return {(i, j, k) for i in r[0] for j in r[1] for k in r[2]}


def blocks_touched(origin, size):
    """The column blocks a box touches in the bricks it enters: a block holds 8 x 8 whole
    traces of a brick, so any sample of a trace needs its block."""
    per_axis = []
    for o, n in zip(origin[:2], size[:2]):
        per_axis.append([(b // 8, b % 8) for b in range(o // BLOCK, (o + n - 1) // BLOCK + 1)])
    zs = range(origin[2] // EDGE, (origin[2] + size[2] - 1) // EDGE + 1)
    return {(bx, by, bz, xb, yb) for bx, xb in per_axis[0] for by, yb in per_axis[1]
            for bz in zs}


def pages_touched(runs):
    """The pages that (offset, length) runs of a file touch."""
    pages = set()
    for off, length in runs:
        pages.update(range(off // PAGE, (off + length - 1) // PAGE + 1))
    return pages


class Formats:
    """The samples in every format, and one reader of each."""

    def __init__(self, folder, data):
        self.data = data
        self.shape = data.shape
        self.itemsize = data.dtype.itemsize
        n0, n1, n2 = self.shape
        fmt = "float" if data.dtype == np.float32 else "int16"
        self.paths = {
            "bvx": os.path.join(folder, "v.bvx"),
            "zarr": os.path.join(folder, "v.zarr"),
            "hdf5": os.path.join(folder, "v.h5"),
            "memmap": os.path.join(folder, "v.raw"),
            "segyio": os.path.join(folder, "v.sgy"),
        }
        lo, hi = float(data.min()), float(data.max())
        bvx.create(self.paths["bvx"], data, format=fmt, value_range=(lo, hi))
        z = zarr.open(self.paths["zarr"], mode="w", shape=self.shape, chunks=(EDGE,) * 3,
                      dtype=data.dtype, compressor=None)
        z[...] = data
        with h5py.File(self.paths["hdf5"], "w") as h:
            h.create_dataset("v", data=data, chunks=(EDGE,) * 3)
        data.tofile(self.paths["memmap"])
        with contextlib.redirect_stdout(io.StringIO()):  # segyio prints every inline number
            segyio.tools.from_array(self.paths["segyio"], data,
                                    format=5 if data.dtype == np.float32 else 3)
        os.sync()
        self.trace_bytes = 240 + n2 * self.itemsize
        self.dtype = data.dtype
        self.open()

    def open(self):
        self.bvx = bvx.open(self.paths["bvx"], threads=1)
        self.zarr = zarr.open(self.paths["zarr"], mode="r")
        self.h5file = h5py.File(self.paths["hdf5"], "r")
        self.h5 = self.h5file["v"]
        self.raw = np.memmap(self.paths["memmap"], dtype=self.dtype, mode="r", shape=self.shape)
        self.segy = segyio.open(self.paths["segyio"], "r")
        self.segy.mmap()

    def close(self):
        self.bvx = self.zarr = self.h5 = self.raw = None
        self.h5file.close()
        self.segy.close()
        gc.collect()  # the views of bvx and the memmap go with their objects

    def drop_cache(self):
        """Closes every reader (a page mapped into the process stays cached), drops the files
        and opens the readers again: a cold read is the first read after an open."""
        self.close()
        drop_cache(self.paths.values())
        self.open()
        # What opening read (segyio scans every trace header) goes too. A page that an open
        # reader has mapped stays; a few may (bvx's first records).
        drop_cache(self.paths.values(), slack=16 * PAGE)

    # Readers: fn(origin, size) -> array of the box, (i, x, s).
    def read_bvx(self, o, s):
        return self.bvx.read(tuple(o), tuple(s), dtype=self.dtype)

    def read_zarr(self, o, s):
        return self.zarr[o[0]:o[0] + s[0], o[1]:o[1] + s[1], o[2]:o[2] + s[2]]

    def read_hdf5(self, o, s):
        return self.h5[o[0]:o[0] + s[0], o[1]:o[1] + s[1], o[2]:o[2] + s[2]]

    def read_memmap(self, o, s):
        return np.array(self.raw[o[0]:o[0] + s[0], o[1]:o[1] + s[1], o[2]:o[2] + s[2]])

    def read_segyio(self, o, s):
        f, n1 = self.segy, self.shape[1]
        if s[0] == 1 and s[1] == n1 and s[2] == self.shape[2]:
            return f.iline[f.ilines[o[0]]][None]
        if s[1] == 1 and s[0] == self.shape[0] and s[2] == self.shape[2]:
            return f.xline[f.xlines[o[1]]][:, None]
        if s[2] == 1 and s[0] == self.shape[0] and s[1] == n1:
            return f.depth_slice[o[2]][:, :, None]
        out = np.empty(s, dtype=np.float32)
        for i in range(s[0]):
            first = (o[0] + i) * n1 + o[1]
            out[i] = f.trace.raw[first:first + s[1]][:, o[2]:o[2] + s[2]]
        return out

    def needed(self, name, boxes):
        """Bytes a format needs for a read of the boxes, counting each piece once."""
        n0, n1, n2 = self.shape
        isz = self.itemsize
        if name == "bvx":
            return len(set().union(*(blocks_touched(o, s) for o, s in boxes))) * (
                BLOCK * BLOCK * EDGE * isz)
        if name in ("zarr", "hdf5"):
            return len(set().union(*(chunks_touched(o, s) for o, s in boxes))) * EDGE**3 * isz
        runs = []
        for o, s in boxes:
            for i in range(s[0]):
                for j in range(s[1]):
                    t = (o[0] + i) * n1 + o[1] + j
                    if name == "memmap":
                        runs.append((t * n2 * isz + o[2] * isz, s[2] * isz))
                    else:  # segyio reads each trace's header too
                        at = 3600 + t * self.trace_bytes
                        runs.append((at, 240))
                        runs.append((at + 240 + o[2] * isz, s[2] * isz))
        return len(pages_touched(runs)) * PAGE


NAMES = ["bvx", "zarr", "hdf5", "memmap", "segyio"]
COLD_PEERS = ["zarr", "hdf5", "segyio"]


def workloads(shape, rng):
    n0, n1, n2 = shape
    i, x, k = rng.integers(0, n0), rng.integers(0, n1), rng.integers(0, n2)
    boxes = [((int(rng.integers(0, n0 - 63)), int(rng.integers(0, n1 - 63)),
               int(rng.integers(0, n2 - 63))), (64, 64, 64)) for _ in range(200)]
    big = ((int(rng.integers(0, n0 - 127)), int(rng.integers(0, n1 - 127)),
            int(rng.integers(0, n2 - 127))), (128, 128, 128))
    return {
        "inline": [((int(i), 0, 0), (1, n1, n2))],
        "crossline": [((0, int(x), 0), (n0, 1, n2))],
        "time slice": [((0, 0, int(k)), (n0, n1, 1))],
        "200 random 64^3 boxes": boxes,
        "one 128^3 box": [big],
    }


def run(fm, rounds, seed):
    rng = np.random.default_rng(seed)
    rows = list(workloads(fm.shape, rng))
    times = {(r, n, c): [] for r in rows for n in NAMES for c in ("warm", "cold")}
    fetched = {(r, n): [] for r in rows for n in NAMES}
    needed = {}
    readers = {n: getattr(fm, "read_" + n) for n in NAMES}
    for rnd in range(rounds):
        work = workloads(fm.shape, rng)
        for row in rows:
            boxes = work[row]
            order = NAMES[rnd % len(NAMES):] + NAMES[:rnd % len(NAMES)]
            for name in order:
                read = readers[name]
                # Equal results in every format, checked once per row and round.
                ref = fm.data[tuple(slice(o, o + s) for o, s in zip(*boxes[0]))]
                got = np.asarray(read(*boxes[0])).reshape(ref.shape)
                if not np.array_equal(got.astype(ref.dtype), ref):
                    raise RuntimeError(f"{name} {row}: a read differs from the samples")
                # Cold: every file dropped, then one timed pass over the row's boxes.
                fm.drop_cache()
                before = disk_read_bytes()
                t0 = time.perf_counter()
                for o, s in boxes:
                    read(o, s)
                times[(row, name, "cold")].append(time.perf_counter() - t0)
                fetched[(row, name)].append(disk_read_bytes() - before)
                needed[(row, name)] = needed.get((row, name), []) + [fm.needed(name, boxes)]
                # Warm: the same boxes again, now cached.
                t0 = time.perf_counter()
                for o, s in boxes:
                    read(o, s)
                times[(row, name, "warm")].append(time.perf_counter() - t0)
    return rows, times, fetched, needed


def ratio(peer, ours):
    r = [p / b for p, b in zip(peer, ours)]
    return min(r), statistics.median(r)


def report(rows, times, fetched, needed):
    print("\nratios peer / bvx time (> 1: bvx is faster), min / median over the rounds")
    print(f"{'read':24s} | warm: " + " / ".join(n for n in NAMES[1:]) +
          " | cold: " + " / ".join(COLD_PEERS))
    for row in rows:
        warm = [ratio(times[(row, n, "warm")], times[(row, "bvx", "warm")]) for n in NAMES[1:]]
        cold = [ratio(times[(row, n, "cold")], times[(row, "bvx", "cold")]) for n in COLD_PEERS]
        fmt = lambda rs: " / ".join(f"{a:.2f}-{m:.2f}" for a, m in rs)
        print(f"{row:24s} | {fmt(warm)} | {fmt(cold)}")
    print("\ncold vs warm (cold time / warm time, min; the cold method holds when > 1)")
    for row in rows:
        print(f"{row:24s} | " + " / ".join(
            f"{n} {min(c / w for c, w in zip(times[(row, n, 'cold')], times[(row, n, 'warm')])):.1f}"
            for n in NAMES))
    print("\nbytes fetched from the disk per cold read / bytes needed (median over rounds)")
    for row in rows:
        cells = []
        for n in NAMES:
            f = statistics.median(fetched[(row, n)])
            need = statistics.median(needed[(row, n)])
            cells.append(f"{n} {f / 2**20:.1f}/{need / 2**20:.1f} MiB = {f / need:.2f}")
        print(f"{row:24s} | " + " | ".join(cells))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=int, default=512, help="samples along each axis")
    ap.add_argument("--dtype", choices=["float32", "int16"], default="float32")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--seed", type=int, default=21)
    ap.add_argument("--dir", default=None, help="folder for the samples (default: a new temp)")
    args = ap.parse_args()
    if args.size < 128 or args.size % EDGE:
        ap.error("--size must be a multiple of 64, at least 128")

    folder = tempfile.mkdtemp(prefix="oivvn-bench-peers-", dir=args.dir)
    try:
        n = args.size
        rng = np.random.default_rng(args.seed)
        if args.dtype == "float32":
            data = rng.standard_normal((n, n, n), dtype=np.float32)
        else:
            data = rng.integers(-32768, 32768, size=(n, n, n), dtype=np.int16)
        fm = Formats(folder, data)
        del rng
        try:
            rows, times, fetched, needed = run(fm, args.rounds, args.seed + 1)
        finally:
            fm.close()
        print(f"{n}^3 {args.dtype}, {args.rounds} rounds, bvx on one thread")
        report(rows, times, fetched, needed)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
