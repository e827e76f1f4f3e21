"""bvx.create: files that `bvx check` calls sound and that read back as written."""

import os

import numpy as np
import pytest

import bvx
from conftest import code_step, run_bvx

SHAPE = (130, 70, 90)  # three slabs of inlines, several bricks, three levels


@pytest.fixture(scope="module")
def samples():
    rng = np.random.default_rng(3)
    i, j, k = np.meshgrid(*(np.arange(n) for n in SHAPE), indexing="ij")
    data = (np.cos(0.2 * k + 0.07 * i) * 50 + rng.normal(0, 3, SHAPE)).astype(np.float32)
    live = np.ones(SHAPE[:2], dtype=bool)
    live[0, 0] = live[64, 10] = live[129, 69] = False
    live[70:80, 20:40] = False
    return data, live


def slabs(data, sizes):
    """The inlines of data in slabs of the given sizes, cycled."""
    x, n = 0, 0
    while x < len(data):
        yield data[x:x + sizes[n % len(sizes)]].astype(np.float64)  # any dtype converts
        x += sizes[n % len(sizes)]
        n += 1


@pytest.mark.parametrize("fmt", ["float", "int16", "int8"])
@pytest.mark.parametrize("source", ["array", "slabs"])
def test_create_check_read_back(samples, tmp_path, fmt, source):
    data, live = samples
    path = str(tmp_path / "made.bvx")
    ilines, xlines = np.arange(500, 500 + 3 * SHAPE[0], 3), np.arange(7, 7 + SHAPE[1])
    times = np.arange(SHAPE[2]) * 2 + 100
    corners = [(1000.0, 2000.0), (1000.0 + 129 * 25, 2000.0), (1000.0, 2000.0 + 69 * 12.5)]
    if source == "array":
        given, value_range = data, None
    else:
        given, value_range = slabs(data, [1, 63, 7, 64]), (-60.0, 60.0)
    summary = bvx.create(path, given, format=fmt, value_range=value_range, live=live,
                         ilines=ilines, xlines=xlines, samples=times, corners=corners,
                         coordinate_unit="metre")
    r = run_bvx("check", path)
    assert r.returncode == 0, r.stdout + r.stderr

    with bvx.open(path) as f:
        assert f.shape == SHAPE and f.format == fmt and f.levels == summary["levels"] == 3
        np.testing.assert_array_equal(f.ilines, ilines)
        np.testing.assert_array_equal(f.xlines, xlines)
        np.testing.assert_array_equal(f.samples, times)
        g = f.geometry
        assert g["corners"][2][2:] == pytest.approx(corners[2])
        assert g["corners"][3][:2] == (ilines[-1], xlines[-1])
        assert g["coordinate_unit"] == "metre" and g["sample_unit"] == "ms"
        np.testing.assert_array_equal(f.trace_mask(0), live)
        assert summary["live_traces"] == live.sum()
        lo, hi = f.value_range
        if value_range is None:
            assert (lo, hi) == (data[live].min(), data[live].max())
        got = f.read((0, 0, 0), SHAPE)
        np.testing.assert_array_equal(got[~live], 0.0)
        want = np.clip(data, lo, hi)[live]
        if fmt == "float":
            np.testing.assert_array_equal(got[live], want)
        else:
            slack = 4 * np.finfo(np.float32).eps * max(abs(lo), abs(hi))
            assert np.abs(got[live] - want).max() <= code_step((lo, hi), fmt) / 2 + slack


def test_defaults_and_sample_unit(tmp_path):
    path = str(tmp_path / "d.bvx")
    data = np.zeros((3, 4, 5), dtype=np.float32)
    data[1, 2, 3] = 1.5
    bvx.create(path, data, format="int16", sample_unit="us")
    assert run_bvx("check", path).returncode == 0
    with bvx.open(path) as f:
        np.testing.assert_array_equal(f.ilines, [1, 2, 3])
        np.testing.assert_array_equal(f.samples, [0, 4, 8, 12, 16])
        assert f.geometry["sample_unit"] == "us"
        assert f.trace_mask().all()
        np.testing.assert_allclose(f.read((0, 0, 0), (3, 4, 5)), data, atol=1e-4)


@pytest.mark.parametrize("source", ["array", "slabs"])
def test_complex_samples_are_refused_not_cast(tmp_path, source):
    data = np.ones((6, 5, 8), dtype=np.complex64) * (1 + 2j)
    given = data if source == "array" else iter([data[:3], data[3:]])
    path = tmp_path / "out.bvx"
    with pytest.raises(TypeError, match="complex"):
        bvx.create(str(path), given, value_range=(0, 2), ilines=list(range(1, 7)))
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("name, kwargs", [
    ("unknown format", dict(format="float64")),
    ("iterator without range", dict(data="slabs", value_range=None)),
    ("iterator without ilines", dict(data="slabs", ilines=None)),
    ("fewer inlines than ilines", dict(data="short", value_range=(0, 1))),
    ("more inlines than ilines", dict(data="long", value_range=(0, 1))),
    ("uneven inline numbers", dict(ilines=[1, 2, 4, 5, 6, 7])),
    ("fractional sample step", dict(samples=np.arange(8) * 0.5)),
    ("inverted range", dict(value_range=(1, -1))),
    ("NaN in a live trace", dict(data="nan")),
    ("live of another shape", dict(live=np.ones((6, 4), bool))),
])
def test_refused_leaves_no_file(tmp_path, name, kwargs):
    data = np.ones((6, 5, 8), dtype=np.float32)
    path = tmp_path / "out.bvx"
    path.write_bytes(b"an older file")
    args = dict(data=data, format="int16", value_range=None, ilines=list(range(1, 7)))
    args.update(kwargs)
    kind = args["data"]
    if isinstance(kind, str):
        args["data"] = {"slabs": iter([data[:3], data[3:]]), "short": iter([data[:4]]),
                        "long": iter([data, data[:1]]),
                        "nan": np.where(np.arange(8) == 5, np.nan, data)}[kind]
    with pytest.raises(ValueError):
        bvx.create(str(path), args.pop("data"), **args)
    assert path.read_bytes() == b"an older file", name
    assert os.listdir(tmp_path) == ["out.bvx"], name
