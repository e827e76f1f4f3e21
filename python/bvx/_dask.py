"""bvx.to_dask: a lazy dask array whose chunks are whole bricks, read in the workers."""

from __future__ import annotations

import collections
import math
import os
import threading
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

from . import _bvx
from ._file import File, PathLike, _name_of

# Open files kept per process for the chunks of dask graphs and the xarray engine, so that
# a worker opens a file once, not once per chunk. Keyed by the file's identity too: a file
# replaced under its name is opened again.
_OPEN_FILES: "collections.OrderedDict[Any, File]" = collections.OrderedDict()
_OPEN_FILES_KEPT = 8
_OPEN_FILES_LOCK = threading.Lock()

# The chunk that "bricks" aims at: whole bricks, about this many bytes.
_CHUNK_BYTES = 16 << 20

Chunks = Union[str, int, Tuple[Optional[int], ...], Dict[Any, int]]


def _identity(name: str) -> Any:
    try:
        st = os.stat(name)
    except (OSError, ValueError):  # a URL, or no such file yet: the open says why
        return None
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def shared_file(name: str, threads: Optional[int]) -> File:
    """The open file of this process for a name and options, opened on first use."""
    key = (name, threads, _identity(name))
    with _OPEN_FILES_LOCK:
        f = _OPEN_FILES.get(key)
        if f is not None and not f.closed:
            _OPEN_FILES.move_to_end(key)
            return f
    f = File(name, threads)
    with _OPEN_FILES_LOCK:
        _OPEN_FILES[key] = f
        while len(_OPEN_FILES) > _OPEN_FILES_KEPT:
            # Not closed here: a read in flight may still hold it; the last reference does.
            _OPEN_FILES.popitem(last=False)
    return f


def read_chunk(name: str, threads: Optional[int], level: int, dtype: str,
               origin: Tuple[int, int, int], size: Tuple[int, int, int]) -> np.ndarray:
    return shared_file(name, threads).read(origin, size, level=level, dtype=np.dtype(dtype))


def brick_chunks(chunks: Chunks, shape: Tuple[int, ...], itemsize: int) -> Tuple[int, ...]:
    """Chunk edges along each axis, each a whole number of bricks or the whole axis.

    "bricks": whole bricks of about 16 MiB, grown along the trace first (so that a chunk
    holds whole traces where it can), then along crosslines and inlines. An int, a triple or
    a dict {axis: edge} gives the edges; -1 or None is the whole axis."""
    edge = _bvx.BRICK_EDGE
    if isinstance(chunks, str):
        if chunks != "bricks":
            raise ValueError(f"chunks must be 'bricks', an int, a triple or a dict, not {chunks!r}")
        grown = [edge, edge, edge]
        for axis in (2, 1, 0):
            while (grown[axis] < shape[axis] and
                   math.prod(min(p, n) for p, n in zip(grown, shape)) * 2 * itemsize
                   <= _CHUNK_BYTES):
                grown[axis] *= 2
        per: List[Optional[int]] = list(grown)
    elif isinstance(chunks, dict):
        per = [chunks.get(a, chunks.get(name, -1))
               for a, name in enumerate(("iline", "xline", "time"))]
    elif isinstance(chunks, int):
        per = [chunks] * 3
    else:
        per = list(chunks)
        if len(per) != 3:
            raise ValueError("chunks must give three edges (inline, crossline, sample axes)")
    out = []
    for axis, (n, c) in enumerate(zip(shape, per)):
        c = n if c is None or c == -1 or c >= n else int(c)
        if c < 1 or (c < n and c % edge):
            raise ValueError(f"chunk edge {c} along axis {axis} is not a whole number of "
                             f"{edge}-sample bricks (nor the whole axis of {n})")
        out.append(max(c, 1))
    return tuple(out)


def to_dask(path_or_file: Union[PathLike, File], level: int = 0, chunks: Chunks = "bricks",
            dtype: Any = np.float32, threads: Optional[int] = None,
            name: Optional[str] = None) -> Any:
    """A lazy dask.array of a level of a bricked file, chunks in whole bricks.

    Each chunk is read in the worker that computes it, from the file opened there by name
    (once per process). path_or_file: a path, URL or an open bvx.File (its name and threads
    are taken). dtype: as for File.read. threads: the reader threads of each worker's reads
    (by default 1 inside a dask worker). name: the graph's key name; by default a hash of
    the file (name, identity), level, dtype, chunks and threads, so that the same array
    gives the same keys, as dask.array.from_array does."""
    import dask.array as da
    from dask.base import tokenize
    from dask.highlevelgraph import HighLevelGraph

    if isinstance(path_or_file, File):
        source, threads = path_or_file.name, path_or_file._threads_option
        shape = tuple(path_or_file.level_shape(level))
    else:
        source = _name_of(path_or_file)
        shape = tuple(shared_file(source, threads).level_shape(level))
    dt = np.dtype(dtype)
    edges = brick_chunks(chunks, shape, dt.itemsize)
    axes = [tuple(min(e, n - s) for s in range(0, n, e)) or (0,) for n, e in zip(shape, edges)]
    key = name or "bvx-" + tokenize(source, _identity(source), level, dt.str, edges, threads)
    graph = {}
    for i, x0 in enumerate(range(0, max(shape[0], 1), edges[0])):
        for j, y0 in enumerate(range(0, max(shape[1], 1), edges[1])):
            for k, z0 in enumerate(range(0, max(shape[2], 1), edges[2])):
                size = (axes[0][i], axes[1][j], axes[2][k])
                graph[(key, i, j, k)] = (read_chunk, source, threads, level, dt.str,
                                         (x0, y0, z0), size)
    return da.Array(HighLevelGraph.from_collections(key, graph, dependencies=()), key,
                    tuple(axes), dtype=dt)
