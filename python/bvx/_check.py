"""bvx.check: what the library finds wrong with a bricked file."""

from __future__ import annotations

import os
from typing import Dict, List, Union

from ._bvx import _check


def check(path: Union[str, "os.PathLike[str]"]) -> List[Dict[str, str]]:
    """The problems of the file's records and directories, as the library finds them.

    Returns a list of dicts with the keys ``severity`` ("error" or "note"), ``kind`` (what is
    wrong), ``place`` (where, with the numbers) and ``message`` ("kind: place"), errors first.
    The file is sound for the library when no entry is an error. Each kind keeps its first
    few places. Raises FileNotFoundError when the file cannot be opened.
    """
    return _check(os.fspath(path))
