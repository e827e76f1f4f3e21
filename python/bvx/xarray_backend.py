"""The xarray engine "bvx": xr.open_dataset(path, engine="bvx", level=0, chunks={})."""

from __future__ import annotations

from typing import Any, Iterable, Optional, Tuple

import numpy as np
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.core import indexing

import xarray as xr

from . import _bvx
from ._dask import brick_chunks, shared_file
from ._file import File, _name_of

DIMS = ("iline", "xline", "time")


class BvxBackendArray(BackendArray):
    """The samples of one level, read on demand through the process's open file, so that
    dask's workers open the file by name once each."""

    def __init__(self, name: str, threads: Optional[int], level: int,
                 shape: Tuple[int, ...]) -> None:
        self.name, self.threads, self.level = name, threads, level
        self.shape = shape
        self.dtype = np.dtype(np.float32)

    def __getitem__(self, key: indexing.ExplicitIndexer) -> np.ndarray:
        return indexing.explicit_indexing_adapter(key, self.shape,
                                                  indexing.IndexingSupport.BASIC, self._raw)

    def _raw(self, key: Tuple[Any, ...]) -> np.ndarray:
        return shared_file(self.name, self.threads)._select(key, self.level)


def _axis(first: float, step: float, count: int, level: int) -> np.ndarray:
    """Positions of a level's samples: at level 0 the numbers themselves, coarser the
    centre of the 2**level fine samples each one averages."""
    scale = 1 << level
    index = np.arange(count, dtype=np.float64) * scale + (scale - 1) / 2.0
    values = first + step * index
    return values.astype(np.int64) if level == 0 and float(first).is_integer() and \
        float(step).is_integer() else values


def _cdp(f: File, level: int, shape: Tuple[int, ...]) -> Tuple[np.ndarray, np.ndarray]:
    """x and y of every trace of a level, where the library places them."""
    scale = 1 << level
    i = (np.arange(shape[0]) * scale + (scale - 1) / 2.0)[:, None]
    j = (np.arange(shape[1]) * scale + (scale - 1) / 2.0)[None, :]
    return f.world(i, j)


def open_bvx_dataset(filename_or_obj: Any, *, level: int = 0,
                     threads: Optional[int] = None,
                     drop_variables: Optional[Iterable[str]] = None) -> xr.Dataset:
    if isinstance(filename_or_obj, File):
        name, threads = filename_or_obj.name, filename_or_obj._threads_option
    else:
        name = _name_of(filename_or_obj)
    f = shared_file(name, threads)
    shape = tuple(f.level_shape(level))
    g = f.geometry
    unit = g["sample_unit"]
    coords = {
        "iline": ("iline", _axis(int(f.ilines[0]), g["inline_step"], shape[0], level)),
        "xline": ("xline", _axis(int(f.xlines[0]), g["crossline_step"], shape[1], level)),
        "time": ("time", _axis(g["first_sample"], g["sample_interval"], shape[2], level),
                 {"units": unit, "long_name": "sample time"}),
    }
    cdp_x, cdp_y = _cdp(f, level, shape)
    coord_unit = g["coordinate_unit"]
    coords["cdp_x"] = (("iline", "xline"), cdp_x, {"units": coord_unit})
    coords["cdp_y"] = (("iline", "xline"), cdp_y, {"units": coord_unit})
    attrs = {
        "sample_format": f.format, "value_range": list(f.value_range),
        "sample_unit": unit, "coordinate_unit": coord_unit, "level": level,
        "levels": f.levels,
    }
    data = indexing.LazilyIndexedArray(BvxBackendArray(name, threads, level, shape))
    # One brick per chunk: the file's own unit; chunks="auto" makes multiples of it.
    edges = brick_chunks(_bvx.BRICK_EDGE, shape, 4)
    variable = xr.Variable(DIMS, data, attrs=dict(attrs),
                           encoding={"preferred_chunks": dict(zip(DIMS, edges))})
    variables = {} if drop_variables and "data" in drop_variables else {"data": variable}
    return xr.Dataset(variables, coords=coords, attrs=attrs)


class BvxBackendEntrypoint(BackendEntrypoint):
    """Opens bricked volume files: one variable `data` (iline, xline, time), lazy, with the
    survey's numbers, sample times and trace coordinates; chunks={} gives whole bricks."""

    description = "Bricked seismic volume files (.bvx)"
    open_dataset_parameters = ("filename_or_obj", "drop_variables", "level", "threads")

    def open_dataset(  # type: ignore[override]  # the engine's own options, as xarray's do
            self, filename_or_obj: Any, *, drop_variables: Any = None, level: int = 0,
            threads: Optional[int] = None) -> xr.Dataset:
        return open_bvx_dataset(filename_or_obj, level=level, threads=threads,
                                drop_variables=drop_variables)

    def guess_can_open(self, filename_or_obj: Any) -> bool:
        try:
            return _name_of(filename_or_obj).endswith(".bvx")
        except TypeError:
            return False
