"""bvx.File: the native open file with numpy's and segyio's idioms and pickling by name."""

from __future__ import annotations

import functools
import operator
import os
import sys
from typing import Any, Iterator, List, Optional, Tuple, Union

import numpy as np

from . import _bvx

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Index = Union[int, slice, "ellipsis", Tuple[Any, ...]]

# More reader threads than this is a mistake, not a wish.
MAX_THREADS = 4096


def _name_of(path: PathLike) -> str:
    """The name to open: a path-like as the file system's string; a URL string as given."""
    name = os.fspath(path)
    if isinstance(name, bytes):
        return os.fsdecode(name)
    return name


def _in_dask_worker() -> bool:
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return False
    try:
        distributed.get_worker()
    except ValueError:
        return False
    return True


def default_threads() -> int:
    """Reader threads of a read when open() is not told: 1 inside a dask worker (the worker's
    own threads and processes are the parallelism there), otherwise the cores this process
    may use, as dask counts them for its workers."""
    if _in_dask_worker():
        return 1
    system = sys.modules.get("dask.system")
    if system is not None:
        return int(system.CPU_COUNT)
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def _threads_of(threads: Optional[int]) -> int:
    if threads is None:
        return default_threads()
    n = operator.index(threads)
    if not 0 <= n <= MAX_THREADS:
        raise ValueError(f"threads must be 0 (one per core) to {MAX_THREADS}, not {n}")
    return n


def _reopen(name: str, threads: Optional[int]) -> "File":
    return File(name, threads)


def _axis_range(key: Any, n: int, axis: int) -> Tuple[range, bool]:
    """The indices an axis key selects, and whether the key drops the axis."""
    if isinstance(key, slice):
        return range(*key.indices(n)), False
    if isinstance(key, (bool, np.bool_)):
        raise TypeError("bvx.File is indexed by integers and slices, not booleans")
    try:
        i = operator.index(key)
    except TypeError:
        raise TypeError("bvx.File is indexed by integers and slices, not "
                        f"{type(key).__name__}") from None
    if not -n <= i < n:
        raise IndexError(f"index {i} is outside axis {axis} of {n} samples")
    i %= n
    return range(i, i + 1), True


def _selection(key: Index, shape: Tuple[int, ...]) -> Tuple[List[range], List[bool]]:
    keys = key if isinstance(key, tuple) else (key,)
    if sum(k is Ellipsis for k in keys) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    if Ellipsis in keys:
        at = keys.index(Ellipsis)
        keys = keys[:at] + (slice(None),) * (len(shape) - len(keys) + 1) + keys[at + 1:]
    if len(keys) > len(shape):
        raise IndexError(f"too many indices: the volume has {len(shape)} axes")
    keys = keys + (slice(None),) * (len(shape) - len(keys))
    picked = [_axis_range(k, n, a) for a, (k, n) in enumerate(zip(keys, shape))]
    return [r for r, _ in picked], [d for _, d in picked]


def _bounds(r: range) -> Tuple[int, int, slice]:
    """First index and length of the smallest run that holds r, and r's slice within it."""
    lo, hi = min(r[0], r[-1]), max(r[0], r[-1])
    return lo, hi - lo + 1, slice(r[0] - lo, None, r.step) if len(r) > 1 else slice(0, 1)


class File(_bvx.File):
    """An open bricked file; use bvx.open.

    A File is a read-only array of shape (inlines, crosslines, samples) and dtype float32:
    f[i, j, k] with integers, negative indices and slices (steps too) on every axis gives a
    numpy array of physical values, numpy.asarray(f) the whole volume. f.iline, f.xline and
    f.depth_slice give sections as segyio does. Reads are safe from several threads at once
    and release the interpreter lock. A File pickles by its name and options, and opens
    the file again where it is unpickled.
    """

    def __init__(self, path: PathLike, threads: Optional[int] = None) -> None:
        self._name = _name_of(path)
        self._threads_option = threads
        super().__init__(self._name, _threads_of(threads))

    def __reduce__(self) -> Tuple[Any, Tuple[str, Optional[int]]]:
        return _reopen, (self._name, self._threads_option)

    @property
    def name(self) -> str:
        """The path or URL the file was opened by."""
        return self._name

    @property
    def dtype(self) -> np.dtype:
        """float32: what indexing, numpy.asarray and read without dtype= give."""
        return np.dtype(np.float32)

    @property
    def ndim(self) -> int:
        return 3

    @property
    def size(self) -> int:
        n0, n1, n2 = self.shape
        return n0 * n1 * n2

    def __len__(self) -> int:
        return int(self.shape[0])

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> np.ndarray:
        if copy is False:
            raise ValueError("a bvx.File is read into a new array; copy=False cannot be met")
        whole = self.read((0, 0, 0), self.shape)
        return whole if dtype is None else whole.astype(dtype, copy=False)

    def __getitem__(self, key: Index) -> np.ndarray:
        return self._select(key, 0)

    def _select(self, key: Index, level: int) -> np.ndarray:
        """f[key] in the grid of a level."""
        ranges, dropped = _selection(key, tuple(self.level_shape(level)))
        counts = [len(r) for r in ranges]
        if 0 in counts:
            out = np.empty(counts, dtype=np.float32)
        elif all(abs(r.step) == 1 or len(r) == 1 for r in ranges):
            # One read of the box; a reversed axis is a view of it.
            box = [_bounds(r) for r in ranges]
            out = self.read(tuple(b[0] for b in box), tuple(b[1] for b in box), level=level)
            out = out[tuple(b[2] if len(r) > 1 and r.step < 0 else slice(None)
                            for b, r in zip(box, ranges))]
        else:
            out = self._strided(ranges, counts, level)
        keep: Tuple[Any, ...] = tuple(0 if d else slice(None) for d in dropped)
        return out[keep]

    def _strided(self, ranges: List[range], counts: List[int], level: int) -> np.ndarray:
        """Steps other than 1: read the inlines brick by brick, each group as one box, and
        keep what the steps pick, so that memory stays one brick of inlines deep."""
        out = np.empty(counts, dtype=np.float32)
        lo1, n1, s1 = _bounds(ranges[1])
        lo2, n2, s2 = _bounds(ranges[2])
        r0 = ranges[0]
        k = 0
        while k < len(r0):
            j = k + 1
            while j < len(r0) and r0[j] // _bvx.BRICK_EDGE == r0[k] // _bvx.BRICK_EDGE:
                j += 1
            lo0, n0, s0 = _bounds(r0[k:j])
            box = self.read((lo0, lo1, lo2), (n0, n1, n2), level=level)
            out[k:j] = box[s0, s1, s2]
            k = j
        return out

    @functools.cached_property
    def iline(self) -> "Lines":
        """Inline sections by inline number: f.iline[n] is (crosslines, samples) float32;
        f.iline[a:b:step] yields the sections of the numbers in range(a, b, step) that the
        survey has, as segyio's does."""
        return Lines(self, 0)

    @functools.cached_property
    def xline(self) -> "Lines":
        """Crossline sections by crossline number: f.xline[n] is (inlines, samples)."""
        return Lines(self, 1)

    @functools.cached_property
    def depth_slice(self) -> "Lines":
        """Horizontal slices by sample index: f.depth_slice[k] is (inlines, crosslines)
        float32 for every sorting; slices and negative indices as for a list."""
        return Lines(self, 2)


class Lines:
    """Sections of an open file by line number (iline, xline) or sample index (depth_slice)."""

    def __init__(self, file: File, axis: int) -> None:
        self._file = file
        self._axis = axis
        self._count = int(file.shape[axis])
        if axis == 2:
            self._first, self._step = 0, 1
        else:
            g = file.geometry
            numbers = file.ilines if axis == 0 else file.xlines
            self._first = int(numbers[0]) if self._count else 0
            self._step = int(g["inline_step" if axis == 0 else "crossline_step"])

    def __len__(self) -> int:
        return self._count

    def keys(self) -> np.ndarray:
        """The line numbers (or sample indices) in order."""
        return self._first + self._step * np.arange(self._count, dtype=np.int64)

    def _index(self, number: int) -> int:
        """Index of a line number, or -1."""
        offset = number - self._first
        if self._count == 0 or offset % self._step:
            return -1
        index = offset // self._step
        return index if 0 <= index < self._count else -1

    def _section(self, index: int) -> np.ndarray:
        shape = list(self._file.shape)
        origin = [0, 0, 0]
        origin[self._axis], shape[self._axis] = index, 1
        box = self._file.read(tuple(origin), tuple(shape))
        return box.reshape([n for a, n in enumerate(shape) if a != self._axis])

    def __contains__(self, key: object) -> bool:
        try:
            number = operator.index(key)  # type: ignore[arg-type]
        except TypeError:
            return False
        if self._axis == 2:
            return -self._count <= number < self._count
        return self._index(number) >= 0

    def __iter__(self) -> Iterator[np.ndarray]:
        for index in range(self._count):
            yield self._section(index)

    def __getitem__(self, key: Union[int, slice]) -> Any:
        if isinstance(key, slice):
            return self._sections(key)
        try:
            number = operator.index(key)
        except TypeError:
            raise TypeError("a depth slice is taken by sample index" if self._axis == 2 else
                            "a line is taken by its number") from None
        if self._axis == 2:
            if not -self._count <= number < self._count:
                raise IndexError(f"sample index {number} is outside the trace "
                                 f"({self._count} samples)")
            return self._section(number % self._count)
        index = self._index(number)
        if index < 0:
            raise KeyError(number)
        return self._section(index)

    def _sections(self, key: slice) -> Iterator[np.ndarray]:
        """The sections a slice names: sample indices as for a list; line numbers in the way
        segyio takes them (missing ends filled from the first and last line, then the
        numbers of range(*key.indices(last + 1)) that the survey has)."""
        if self._axis == 2:
            indices = list(range(*key.indices(self._count)))
        elif self._count == 0:
            indices = []
        else:
            numbers = self.keys()
            low, high = int(numbers.min()), int(numbers.max())
            start, stop, step = key.start, key.stop, key.step
            increasing = step is None or step > 0
            if start is None:
                start = low if increasing else high
            if stop is None:
                stop = high + 1 if increasing else low - 1
            picked = range(*slice(start, stop, step).indices(high + 1))
            indices = [i for i in map(self._index, picked) if i >= 0]
        return (self._section(i) for i in indices)


def open(path: PathLike, threads: Optional[int] = None,
         ca_file: Optional[PathLike] = None) -> File:
    """Opens a bricked file for reading; use it as a context manager.

    path: a str, bytes or os.PathLike, or a URL: http://, https:// or s3://bucket/key (read
    only; S3 credentials, region and endpoint from the AWS_* variables). threads: how many
    threads one read may use (0: one per core; by default 1 inside a dask worker, else the
    cores this process may use). ca_file: certificates (PEM) to trust for https from now on,
    beside CURL_CA_BUNDLE / SSL_CERT_FILE. FileNotFoundError for a missing file, bvx.Error
    (with the store's status and reason) for a damaged one.
    """
    if ca_file is not None:
        _bvx._set_ca_file(os.fsdecode(os.fspath(ca_file)))
    return File(path, threads)
