"""Surveys made in the tests: segyio writes the SEG-Y, `bvx import` converts it."""

import os
import shutil
import subprocess
import types

import numpy as np
import pytest
import segyio


def bvx_tool():
    tool = os.environ.get("BVX_TOOL") or shutil.which("bvx")
    if not tool:
        raise RuntimeError("set BVX_TOOL to the bvx command-line tool")
    return tool


def run_bvx(*args):
    return subprocess.run([bvx_tool(), *map(str, args)], capture_output=True, text=True)


class Survey:
    """A SEG-Y survey written with segyio, and the samples it holds."""

    def __init__(self, path, ilines, xlines, nsamples, dead=(), interval_us=4000, seed=7,
                 segy_format=5):
        self.path = str(path)
        self.ilines = np.asarray(ilines, dtype=np.int32)
        self.xlines = np.asarray(xlines, dtype=np.int32)
        rng = np.random.default_rng(seed)
        ni, nx = len(ilines), len(xlines)
        i, j, k = np.meshgrid(np.arange(ni), np.arange(nx), np.arange(nsamples), indexing="ij")
        # Smooth layers plus noise, so every brick differs and coarser levels average real data.
        data = np.sin(0.11 * k + 0.05 * i - 0.03 * j) * 100.0 + rng.normal(0, 7.5, (ni, nx, nsamples))
        if segy_format == 3:  # two-byte integers
            data = np.rint(data * 100)
        self.data = data.astype(np.float32)
        self.live = np.ones((ni, nx), dtype=bool)
        for (a, b) in dead:
            self.data[a, b, :] = 0.0
            self.live[a, b] = False

        # segyio.create reads a new file's layout from these attributes.
        layout = types.SimpleNamespace(
            iline=segyio.su.iline,
            xline=segyio.su.xline,
            ilines=list(map(int, ilines)),
            xlines=list(map(int, xlines)),
            offsets=[1],
            samples=list(np.arange(nsamples) * interval_us / 1000.0),
            ext_headers=0,
            format=segy_format,
            sorting=segyio.TraceSortingFormat.INLINE_SORTING,
            endian="big",
        )
        with segyio.create(self.path, layout) as f:
            tr = 0
            for a, il in enumerate(layout.ilines):
                for b, xl in enumerate(layout.xlines):
                    f.header[tr] = {
                        segyio.su.iline: il,
                        segyio.su.xline: xl,
                        segyio.su.cdpx: int(round((500000 + 25 * a - 5 * b) * 100)),
                        segyio.su.cdpy: int(round((6000000 + 10 * a + 12.5 * b) * 100)),
                        segyio.su.scalco: -100,
                        segyio.su.ns: nsamples,
                        segyio.su.dt: interval_us,
                    }
                    trace = self.data[a, b]
                    f.trace[tr] = trace.astype(np.int16) if segy_format == 3 else trace
                    tr += 1
            f.bin.update(hdt=interval_us, hns=nsamples, mfeet=1)

    def convert(self, out, fmt=None):
        r = run_bvx("import", self.path, out, *(["--format", fmt] if fmt else []), "--quiet")
        assert r.returncode == 0, r.stderr
        return str(out)


@pytest.fixture(scope="session")
def survey(tmp_path_factory):
    """70 x 130 x 80 samples (several bricks, three levels), inlines step 2, three dead traces."""
    d = tmp_path_factory.mktemp("survey")
    return Survey(d / "s.sgy", range(1000, 1140, 2), range(20, 150), 80,
                  dead=[(0, 0), (3, 77), (69, 129)])


@pytest.fixture(scope="session")
def bvx_files(survey, tmp_path_factory):
    """The survey converted to each format bvx writes."""
    d = tmp_path_factory.mktemp("bvx")
    return {fmt: survey.convert(d / f"s-{fmt}.bvx", fmt) for fmt in ("float", "int16", "int8")}


@pytest.fixture(scope="session")
def int16_survey(tmp_path_factory):
    """A SEG-Y of two-byte integers (40 x 70 x 100), which bvx imports without loss."""
    d = tmp_path_factory.mktemp("int16")
    s = Survey(d / "s.sgy", range(1, 41), range(501, 571), 100, dead=[(5, 5)], segy_format=3)
    s.bvx = s.convert(d / "s.bvx")
    return s


def code_step(value_range, fmt):
    """Physical value of one storage code step."""
    lo, hi = value_range
    return (hi - lo) / {"int8": 255.0, "int16": 65535.0, "float": np.inf}[fmt]
