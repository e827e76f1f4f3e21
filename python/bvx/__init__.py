"""Bricked seismic volume files (.bvx) as numpy arrays, dask arrays and xarray datasets.

    with bvx.open("survey.bvx") as f:
        section = f.iline[1250]          # (crosslines, samples), float32
        cube = f[:, :, 100:200]          # numpy-style indexing, float32
        box = f.read((0, 0, 0), (64, 64, 64), level=1)

    lazy = bvx.to_dask("survey.bvx")                              # chunks of whole bricks
    ds = xarray.open_dataset("survey.bvx", engine="bvx", chunks={})
"""

from ._bvx import BRICK_EDGE, Error, Section, __version__, _time_library_read
from ._check import check
from ._create import create
from ._dask import to_dask
from ._file import File, Lines, default_threads, open

__all__ = ["BRICK_EDGE", "Error", "File", "Lines", "Section", "__version__", "check", "create",
           "default_threads", "open", "to_dask"]
