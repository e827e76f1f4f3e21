"""bvx.create from numpy arrays, dask arrays, xarray DataArrays, open files or slab iterators."""

from __future__ import annotations

import math
from typing import Any, Dict, Iterator, Optional, Sequence, Tuple

import numpy as np

from . import _bvx
from ._file import PathLike, _name_of

DIMS = ("iline", "xline", "time")


def _is_data_array(data: Any) -> bool:
    return hasattr(data, "dims") and hasattr(data, "coords") and hasattr(data, "variable")


def _is_sliceable(data: Any) -> bool:
    """A 3-D array-like read slab by slab (dask arrays, bvx files, HDF5 or zarr arrays)
    rather than taken whole."""
    return (not isinstance(data, np.ndarray) and hasattr(data, "__getitem__")
            and len(getattr(data, "shape", ())) == 3)


def _from_data_array(data: Any, kwargs: Dict[str, Any]) -> Any:
    """The DataArray's samples, and the geometry its coordinates carry where the caller
    gave none: iline, xline and time (the dims, in that order), cdp_x/cdp_y corners."""
    if set(DIMS) <= set(data.dims):
        data = data.transpose(*DIMS, ...)
    for dim, arg in zip(DIMS, ("ilines", "xlines", "samples")):
        if kwargs.get(arg) is None and dim in data.coords and data.coords[dim].ndim == 1:
            kwargs[arg] = np.asarray(data.coords[dim].values)
    if kwargs.get("sample_unit") is None and "time" in data.coords:
        unit = data.coords["time"].attrs.get("units")
        if unit in ("ms", "us"):
            kwargs["sample_unit"] = unit
    if kwargs.get("corners") is None and "cdp_x" in data.coords and "cdp_y" in data.coords:
        x = np.asarray(data.coords["cdp_x"].values)
        y = np.asarray(data.coords["cdp_y"].values)
        if x.ndim == 2 and x.shape == y.shape:
            kwargs["corners"] = [(x[0, 0], y[0, 0]), (x[-1, 0], y[-1, 0]),
                                 (x[0, -1], y[0, -1]), (x[-1, -1], y[-1, -1])]
            unit = data.coords["cdp_x"].attrs.get("units")
            if kwargs.get("coordinate_unit") is None and unit in ("metre", "foot", "unknown"):
                kwargs["coordinate_unit"] = unit
    return data.data


def _slabs(data: Any) -> Iterator[np.ndarray]:
    """The inlines in order, one brick of inlines at a time: a dask array computes each
    slab on the active scheduler (a distributed client's cluster if there is one)."""
    edge = _bvx.BRICK_EDGE
    for x in range(0, data.shape[0], edge):
        slab = data[x:x + edge]
        yield np.asarray(slab.compute() if hasattr(slab, "compute") else slab)


def _measure(data: Any, live: Optional[Any]) -> Tuple[float, float]:
    """Smallest and largest finite live sample, one slab at a time."""
    lo, hi = math.inf, -math.inf
    mask = None if live is None else np.asarray(live, dtype=bool)
    edge = _bvx.BRICK_EDGE
    for x, slab in zip(range(0, data.shape[0], edge), _slabs(data)):
        values = slab if mask is None else slab[mask[x:x + edge]]
        values = values[np.isfinite(values)]
        if values.size:
            lo, hi = min(lo, float(values.min())), max(hi, float(values.max()))
    return lo, hi


def create(path: PathLike, data: Any, format: str = "int16",
           value_range: Optional[Tuple[float, float]] = None, live: Any = None,
           ilines: Optional[Sequence[int]] = None, xlines: Optional[Sequence[int]] = None,
           samples: Optional[Sequence[float]] = None, corners: Any = None,
           sample_unit: Optional[str] = None,
           coordinate_unit: Optional[str] = None) -> Dict[str, Any]:
    kwargs: Dict[str, Any] = dict(ilines=ilines, xlines=xlines, samples=samples, corners=corners,
                                  sample_unit=sample_unit, coordinate_unit=coordinate_unit)
    if _is_data_array(data):
        data = _from_data_array(data, kwargs)
    measured = None
    if _is_sliceable(data):
        _bvx._check_shape(data.shape)  # before a pass over a survey the format cannot hold
        if value_range is None:
            measured = _measure(data, live)
        if kwargs["ilines"] is None:
            kwargs["ilines"] = np.arange(1, data.shape[0] + 1)
        data = _slabs(data)
    kwargs["sample_unit"] = kwargs["sample_unit"] or "ms"
    kwargs["coordinate_unit"] = kwargs["coordinate_unit"] or "unknown"
    return _bvx.create(_name_of(path), data, format=format, value_range=value_range, live=live,
                       measured_range=measured, **kwargs)


# The native writer's own description follows the package's (after pybind's signature line).
_NATIVE_DOC = (_bvx.create.__doc__ or "").split("\n\n", 1)[-1]
create.__doc__ = (
    "Writes a complete bricked file that `bvx check` calls sound, replacing `path` only "
    "when done.\n\n"
    "data: a numpy array (inlines, crosslines, samples) of physical values; a dask array, an "
    "open bvx.File or another 3-D array-like (read 64 inlines at a time, in order: a dask "
    "array is computed slab by slab on the active scheduler, after a first pass for the "
    "value range when none is given); an xarray DataArray (dims iline, xline, time in any "
    "order; its coordinates give ilines, xlines, samples, the time unit and, from "
    "cdp_x/cdp_y, the corners, where those are not given); or an iterator of inline slabs, "
    "each (k, crosslines, samples), with ilines and value_range given.\n\n" + _NATIVE_DOC)
