"""Builds the native part bvx._bvx with the project's CMake build (the library lies one
folder up) and packs it with the package's Python files."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def version():
    """The library's version, from the project() line of its CMake build."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(OivVolumeNodes\s+VERSION\s+([0-9.]+)", text).group(1)


def entry_points():
    """entry_points.txt (also written by the CMake build) as setuptools takes it."""
    groups, group = {}, None
    for line in (HERE / "entry_points.txt").read_text().splitlines():
        line = line.strip()
        if line.startswith("["):
            group = groups.setdefault(line.strip("[]"), [])
        elif line:
            group.append(line)
    return groups


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DOIVVN_BUILD_TESTS=OFF", "-DOIVVN_BUILD_EXAMPLES=OFF", "-DOIVVN_BUILD_BENCH=OFF",
            "-DOIVVN_BUILD_TOOLS=ON", "-DOIVVN_BUILD_PYTHON=ON", "-DOIVVN_INSTALL=OFF",
            # The library's shared objects travel in the package folder beside the module.
            "-DCMAKE_BUILD_RPATH=$ORIGIN", f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "bvx_python",
                               "-j", jobs])
        built = list((build / "python" / "bvx").glob("_bvx*" + (".pyd" if os.name == "nt" else ".so")))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} native modules")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        # Under the names the loader asks for (libX.so.MAJOR).
        for lib in (build / "lib").glob("lib*.so.*"):
            if re.fullmatch(r"lib\w+\.so\.\d+", lib.name):
                shutil.copyfile(lib, target.parent / lib.name)


setup(
    version=version(),
    packages=["bvx"],
    package_data={"bvx": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("bvx._bvx", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    entry_points=entry_points(),
    zip_safe=False,
)
