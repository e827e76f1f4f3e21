"""The package's type stubs: they match the native module, and a type checker uses them."""

import os
import pathlib
import subprocess
import sys

import bvx

PACKAGE_DIR = str(pathlib.Path(bvx.__file__).parent.parent)

USAGE = '''
import pathlib
import numpy as np
import numpy.typing as npt
import bvx

def rms(path: pathlib.Path) -> npt.NDArray[np.float64]:
    with bvx.open(path, threads=2) as f:
        section: npt.NDArray[np.float32] = f.iline[1000]
        cube = f[:, ::2, -5:]
        n: int = len(f) + f.ndim + f.shape[0] + f.level_shape(1)[2]
        bvx.to_dask(f, chunks=64)
        bvx.create(path.with_suffix(".copy.bvx"), cube, format="float")
        box = f.read((0, 0, 0), (1, 2, 3), level=1, dtype=np.int16)
        rms: npt.NDArray[np.float64] = np.sqrt((np.asarray(f, dtype=np.float64) ** 2).mean(axis=2))
        return rms + float(section.sum() + box.sum()) + n
'''


def mypy(tmp_path, *args):
    env = dict(os.environ, MYPYPATH=PACKAGE_DIR, PYTHONPATH=PACKAGE_DIR)
    return subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"),
                           *args], capture_output=True, text=True, env=env, cwd=tmp_path)


def test_package_and_its_use_type_check(tmp_path):
    (tmp_path / "use.py").write_text(USAGE)
    # A wrong use must be caught, or the check has no teeth.
    (tmp_path / "wrong.py").write_text("import bvx\nbvx.open('x').read((0, 0, 0))\n"
                                       "name: int = bvx.open('x').format\n")
    r = mypy(tmp_path, "--disallow-untyped-defs", os.path.join(PACKAGE_DIR, "bvx"), "use.py",
             "wrong.py")
    errors = [line for line in r.stdout.splitlines() if ": error:" in line]
    assert [e.split(":")[0] for e in errors] == ["wrong.py", "wrong.py"], r.stdout + r.stderr


def test_stubs_match_the_native_module(tmp_path):
    # pybind11's classes have a metaclass of their own, which a stub does not spell; a
    # Section is made by File.section only.
    allow = tmp_path / "allow.txt"
    allow.write_text("bvx\\._bvx\\.(File|Section)\nbvx\\._bvx\\.Section\\.__init__\n")
    env = dict(os.environ, MYPYPATH=PACKAGE_DIR, PYTHONPATH=PACKAGE_DIR)
    r = subprocess.run([sys.executable, "-m", "mypy.stubtest", "bvx._bvx", "--allowlist",
                        str(allow)],
                       capture_output=True, text=True, env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
