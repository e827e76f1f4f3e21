"""Bricked seismic volume files (.bvx) as numpy arrays.

    with bvx.open("survey.bvx") as f:
        section = f.iline[1250]          # (crosslines, samples), float32
        cube = f[:, :, 100:200]          # numpy-style, float32
        box = f.read((0, 0, 0), (64, 64, 64), level=1)

bvx.to_dask and the xarray engine "bvx" give lazy arrays read brick by brick.
"""

from ._bvx import Error, __version__, _time_library_read, create
from ._file import File, open

__all__ = ["Error", "File", "__version__", "create", "open"]
