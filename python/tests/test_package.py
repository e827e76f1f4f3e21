"""The package as pip installs it: built offline from the source tree into a fresh venv."""

import os
import pathlib
import shutil
import subprocess
import sys

import bvx

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_pip_installs_the_package_into_a_venv(tmp_path, bvx_files):
    # A copy of the sources, so that setuptools' build folders stay out of the tree.
    source = tmp_path / "source"
    shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "out", "__pycache__", "*.egg-info"))
    env_dir = tmp_path / "env"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)],
                   check=True)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    r = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                        "--quiet", str(source / "python")],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stdout[-3000:] + r.stderr[-3000:]
    probe = (
        "import importlib.metadata as m, pathlib, sys, bvx\n"
        "f = bvx.open(pathlib.Path(sys.argv[1]))\n"
        "engines = [e.value for e in m.entry_points(group='xarray.backends') if e.name == 'bvx']\n"
        "print(bvx.__file__, bvx.__version__, m.version('bvx'), f.shape, engines)\n")
    r = subprocess.run([str(python), "-c", probe, bvx_files["float"]], capture_output=True,
                       text=True, env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    where, version, dist_version, *rest = r.stdout.split(" ", 3)
    assert pathlib.Path(where).is_relative_to(env_dir)
    assert version == dist_version == bvx.__version__
    assert rest[0].strip() == "(70, 130, 80) ['bvx.xarray_backend:BvxBackendEntrypoint']"
