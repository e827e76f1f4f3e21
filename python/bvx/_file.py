"""bvx.File: the native open file with Python's protocols added."""

from __future__ import annotations

import os
from typing import Optional, Union

from . import _bvx

PathLike = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes]


def _name_of(path: PathLike) -> str:
    """The name to open: a path-like as the file system's string; a URL string as given."""
    name = os.fspath(path)
    if isinstance(name, bytes):
        return os.fsdecode(name)
    if not isinstance(name, str):
        raise TypeError(f"a path is a str, bytes or os.PathLike, not {type(path).__name__}")
    return name


class File(_bvx.File):
    """An open bricked file; use bvx.open. Reads are safe from several threads at once and
    release the interpreter lock."""

    def __init__(self, path: PathLike, threads: Optional[int] = None) -> None:
        self._name = _name_of(path)
        self._threads_option = threads
        super().__init__(self._name, 0 if threads is None else threads)


def open(path: PathLike, threads: Optional[int] = None) -> File:
    """Opens a bricked file for reading; use it as a context manager.

    path: a str, bytes or os.PathLike. threads: how many threads one read may use (0: one
    per core). FileNotFoundError for a missing file, bvx.Error (with the store's status
    and reason) for a damaged one.
    """
    return File(path, threads)
