"""What the module refuses, and how."""

import json
import os
import struct

import numpy as np
import pytest

import bvx
from conftest import run_bvx


def damaged(src, dst, edit):
    data = bytearray(open(src, "rb").read())
    data = edit(data)
    open(dst, "wb").write(bytes(data))
    return str(dst)


def set_version(v):
    def edit(d):
        d[4:8] = struct.pack("<I", v)
        return d
    return edit


@pytest.mark.parametrize("name, edit, status", [
    ("garbage", lambda d: bytearray(b"not a bricked file at all" * 10), 3),
    ("bad magic", lambda d: bytearray(b"XBS\0") + d[4:], 3),
    ("newer version", set_version(2), 1),
    ("no version", set_version(0), 2),
    ("truncated", lambda d: d[:120], 5),
    ("directory past the end", lambda d: d[:24] + struct.pack("<II", 1, 0) + d[32:], 3),
    ("brick past the end", lambda d: set_brick(d, (1, 1, 0), len(d) + 4096), 3),
    ("brick missing from a bvx file", lambda d: set_brick(d, (1, 1, 0), 0), 3),
])
def test_damaged_files_raise_bvx_error(bvx_files, tmp_path, name, edit, status):
    path = damaged(bvx_files["int16"], tmp_path / "d.bvx", edit)
    with pytest.raises(bvx.Error) as e:
        bvx.open(path)
    assert e.value.status == status, name
    assert e.value.reason and e.value.reason in str(e.value)


@pytest.mark.parametrize("edit", [
    lambda d: d[:20],
    lambda d: bytearray(b"XBS\0") + d[4:],
    set_version(0),
    lambda d: d[:8] + bytes(8) + d[16:],
    lambda d: d[:184] + bytes([49]) + d[185:],
    lambda d: d[:24] + struct.pack("<II", 1, 0) + d[32:],
], ids=["truncated", "magic", "no version", "no info header", "unknown format",
        "directory past the end"])
def test_refusals_give_the_reason_the_tool_gives(bvx_files, tmp_path, edit):
    path = damaged(bvx_files["int16"], tmp_path / "d.bvx", edit)
    with pytest.raises(bvx.Error) as e:
        bvx.open(path)
    assert e.value.status != 0
    shown = run_bvx("info", path)
    assert shown.returncode != 0
    assert f"{path}: {e.value.reason}" in shown.stderr


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        bvx.open(str(tmp_path / "missing.bvx"))


def test_lookups_and_boxes_outside_the_survey(bvx_files):
    with bvx.open(bvx_files["float"]) as f:
        ni, nx, ns = f.shape
        # Inlines run 1000, 1002, ... 1138; crosslines 20 ... 149.
        for bad in (999, 1001, 1140, -1000):
            with pytest.raises(KeyError):
                f.iline[bad]
            assert bad not in f.iline
        for bad in (19, 150):
            with pytest.raises(KeyError):
                f.xline[bad]
        assert 1002 in f.iline and 149 in f.xline
        with pytest.raises(IndexError):
            f.depth_slice[ns]
        np.testing.assert_array_equal(f.depth_slice[-1], f.depth_slice[ns - 1])
        with pytest.raises(TypeError):
            f.iline[1000.0]

        shape1 = f.level_shape(1)
        for origin, size, level in [
            ((-1, 0, 0), (1, 1, 1), 0),
            ((0, 0, 0), (ni + 1, 1, 1), 0),
            ((0, nx - 1, 0), (1, 2, 1), 0),
            ((0, 0, ns), (1, 1, 1), 0),
            ((0, 0, 0), (1, 1, -1), 0),
            ((0, 0, 0), shape1[:2] + (shape1[2] + 1,), 1),
            ((0, 0, 0), (1, 1, 1), f.levels),
            ((0, 0, 0), (1, 1, 1), -1),
        ]:
            with pytest.raises(IndexError):
                f.read(origin, size, level=level)
        with pytest.raises(IndexError):
            f.trace_mask(f.levels)
        with pytest.raises(TypeError):
            f.read((0, 0, 0), (1, 1, 1), dtype=np.float64)
        with pytest.raises(ValueError):
            f.read((0, 0), (1, 1, 1))
    with pytest.raises(ValueError):
        f.iline[1000]
    assert f.closed


def brick_directory_entry(data, level, b):
    """File offset of a brick's directory entry, by the format's index rule."""
    high, low = struct.unpack("<II", data[24:32])  # high word first, each little-endian
    position = (high << 32) | low
    size = struct.unpack("<3i", data[40:52])
    nb = [(s + 63) // 64 for s in size]
    m = max(nb)
    levels = 1 if m <= 1 else 1 + (m - 1).bit_length()
    counts = [[(n + (1 << k) - 1) >> k for n in nb] for k in range(levels)]
    base = sum(c[0] * c[1] * c[2] for c in counts[level + 1:])
    nx, ny, _ = counts[level]
    return position + 8 * (base + (b[1] + b[2] * ny) * nx + b[0])


def set_brick(data, b, position):
    at = brick_directory_entry(data, 0, b)
    data[at:at + 8] = struct.pack("<II", position >> 32, position & 0xFFFFFFFF)
    return data


@pytest.mark.parametrize("out", [None, 7.0])
def test_absent_brick_reads_as_zero(bvx_files, tmp_path, out):
    """A brick that a sparse file does not hold never shows memory's earlier contents."""
    def edit(d):
        high, low = struct.unpack("<II", d[8:16])  # the info header's position
        info = (high << 32) | low
        d[info + 36:info + 40] = bytes(4)  # no bvx signature: not held to complete directories
        return set_brick(d, (1, 1, 0), 0)
    path = damaged(bvx_files["float"], tmp_path / "sparse.bvx", edit)
    origin, size = (50, 54, 0), (20, 20, 10)
    with bvx.open(path, threads=1) as f, bvx.open(bvx_files["float"]) as whole:
        want = whole.read(origin, size)
        buffer = None if out is None else np.full(size, out, dtype=np.float32)
        # Freed just before the read, so that a new array not cleared gets these bytes back.
        dirty = np.full(size, 7.0, dtype=np.float32)
        del dirty
        got = f.read(origin, size, out=buffer)
        np.testing.assert_array_equal(got[14:, 10:], 0.0)  # brick (1, 1, 0) starts at 64
        np.testing.assert_array_equal(got[:14], want[:14])
        np.testing.assert_array_equal(got[:, :10], want[:, :10])


def test_file_shortened_under_an_open_file(tmp_path):
    """Bricks the file lists but can no longer deliver fail the read; never zeros as data."""
    path = str(tmp_path / "cut.bvx")
    bvx.create(path, np.ones((130, 130, 80), dtype=np.float32), format="float")
    with bvx.open(path, threads=1) as f:
        os.truncate(path, 3 * 1024 * 1024)
        with pytest.raises(bvx.Error) as e:
            f.read((0, 0, 0), f.shape)
        assert e.value.status == 5


def test_check_gives_the_library_problems_the_tool_prints(bvx_files, tmp_path):
    assert [p for p in bvx.check(bvx_files["int16"]) if p["severity"] == "error"] == []
    damages = {
        "brick past the end": lambda d: set_brick(d, (1, 1, 0), len(d) + 4096),
        "brick missing from a bvx file": lambda d: set_brick(d, (1, 1, 0), 0),
        "refused": lambda d: d[:120],
    }
    for name, edit in damages.items():
        path = damaged(bvx_files["int16"], tmp_path / "d.bvx", edit)
        problems = bvx.check(path)
        assert problems and problems[0]["severity"] == "error", name
        for p in problems:
            assert set(p) == {"severity", "kind", "place", "message"}
            assert p["message"] == p["kind"] + ": " + p["place"]
        # bvx check lists the library's problems first, then what only its own pass finds.
        shown = json.loads(run_bvx("check", path, "--json").stdout)
        assert shown["problems"][:len(problems)] == problems, name
    with pytest.raises(FileNotFoundError):
        bvx.check(tmp_path / "missing.bvx")
