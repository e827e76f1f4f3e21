"""Reading bvx files against segyio's reading of the SEG-Y they were imported from."""

import os
import threading

import numpy as np
import pytest
import segyio

import bvx
from conftest import code_step


def tolerance(f):
    """Float files are exact; integer files within half a code step, plus the rounding of the
    coding factors, which the library narrows to float."""
    if f.format == "float":
        return 0.0
    magnitude = max(abs(v) for v in f.value_range)
    return code_step(f.value_range, f.format) * 0.5 + 4 * np.finfo(np.float32).eps * magnitude


@pytest.mark.parametrize("fmt", ["float", "int16", "int8"])
def test_sections_equal_segyio(survey, bvx_files, fmt):
    with bvx.open(bvx_files[fmt]) as f, segyio.open(survey.path, ignore_geometry=False) as s:
        assert f.shape == (len(s.ilines), len(s.xlines), len(s.samples))
        np.testing.assert_array_equal(f.ilines, s.ilines)
        np.testing.assert_array_equal(f.xlines, s.xlines)
        np.testing.assert_allclose(f.samples, s.samples)
        assert f.format == fmt
        tol = tolerance(f)
        for il in s.ilines:
            got = f.iline[il]
            assert got.dtype == np.float32 and got.shape == s.iline[il].shape
            np.testing.assert_allclose(got, s.iline[il], rtol=0, atol=tol, err_msg=f"inline {il}")
        for xl in s.xlines:
            np.testing.assert_allclose(f.xline[xl], s.xline[xl], rtol=0, atol=tol,
                                       err_msg=f"crossline {xl}")
        for k in range(len(s.samples)):
            np.testing.assert_allclose(f.depth_slice[k], s.depth_slice[k], rtol=0, atol=tol,
                                       err_msg=f"depth slice {k}")
        # Iteration follows the index order, as segyio's does.
        for got, want in zip(f.iline, s.iline):
            np.testing.assert_allclose(got, want, rtol=0, atol=tol)


def test_integer_segy_reads_back_exactly(int16_survey):
    """bvx imports integer SEG-Y losslessly; the module gives exactly what segyio gives."""
    with bvx.open(int16_survey.bvx) as f, segyio.open(int16_survey.path) as s:
        assert f.format == "int16"
        for il in s.ilines:
            np.testing.assert_array_equal(f.iline[il], s.iline[il], err_msg=f"inline {il}")
        for xl in s.xlines:
            np.testing.assert_array_equal(f.xline[xl], s.xline[xl], err_msg=f"crossline {xl}")
        for k in range(len(s.samples)):
            np.testing.assert_array_equal(f.depth_slice[k], s.depth_slice[k])
        np.testing.assert_array_equal(f.read((0, 0, 0), f.shape), segyio.tools.cube(s))


def reduce_level(data, live):
    """The coarser level of bvx's rule: the mean of the live samples of each 2x2x2 block."""
    n = [(d + 1) // 2 for d in data.shape]
    pad = [(0, 2 * m - d) for m, d in zip(n, data.shape)]
    weights = np.pad(np.broadcast_to(live[:, :, None], data.shape).astype(np.float64), pad)
    values = np.pad(data.astype(np.float64), pad) * weights
    blocks = lambda a: a.reshape(n[0], 2, n[1], 2, n[2], 2).sum(axis=(1, 3, 5))
    total, count = blocks(values), blocks(weights)
    out = np.divide(total, count, out=np.zeros_like(total), where=count > 0)
    coarse_live = np.pad(live, pad[:2]).reshape(n[0], 2, n[1], 2).any(axis=(1, 3))
    return out.astype(np.float32), coarse_live


def test_every_level_and_boxes(survey, bvx_files):
    """Whole levels against the averaging rule, then boxes of each level against the whole."""
    with bvx.open(bvx_files["float"]) as f:
        assert f.levels == 3
        data, live = survey.data, survey.live
        for level in range(f.levels):
            shape = f.level_shape(level)
            assert shape == data.shape
            whole = f.read((0, 0, 0), shape, level=level)
            np.testing.assert_allclose(whole, data, rtol=1e-6, atol=1e-4,
                                       err_msg=f"level {level}")
            np.testing.assert_array_equal(f.trace_mask(level), live)
            # Boxes inside one brick, across brick edges, one sample thick, at the far corner.
            boxes = [((0, 0, 0), (1, 1, 1)), ((3, 60, 10), (10, 9, 7)),
                     ((0, 0, 0), (shape[0], shape[1], 1)), ((shape[0] - 1, 0, 0), (1, shape[1], shape[2])),
                     ((0, shape[1] - 1, 0), (shape[0], 1, shape[2])),
                     ((shape[0] - 2, shape[1] - 3, shape[2] - 4), (2, 3, 4))]
            for origin, size in boxes:
                if any(o + n > d for o, n, d in zip(origin, size, shape)):
                    continue
                box = f.read(origin, size, level=level)
                want = whole[tuple(slice(o, o + n) for o, n in zip(origin, size))]
                np.testing.assert_array_equal(box, want, err_msg=f"level {level} box {origin} {size}")
            data, live = reduce_level(data, live)


@pytest.mark.parametrize("fmt", ["float", "int16", "int8"])
@pytest.mark.parametrize("dtype", [np.int8, np.uint8, np.int16, np.uint16, np.float32])
def test_dtypes(bvx_files, fmt, dtype):
    """Every output type decodes back to the physical values within one step of its codes."""
    with bvx.open(bvx_files[fmt]) as f:
        origin, size = (5, 50, 3), (40, 30, 70)
        values = f.read(origin, size)
        got = f.read(origin, size, dtype=dtype)
        assert got.dtype == dtype and got.shape == size
        if dtype == np.float32:
            return
        lo, hi = f.value_range
        info = np.iinfo(dtype)
        codes = info.max - info.min
        same_width = np.dtype(dtype).itemsize == {"int8": 1, "int16": 2, "float": 4}[fmt]
        if fmt != "float" and not same_width and np.dtype(dtype).itemsize == 2:
            # Widening 8 -> 16 bits delivers the physical values, rounded.
            want = np.clip(np.rint(values), info.min, info.max)
            np.testing.assert_allclose(got, want, atol=1)
            return
        decoded = (got.astype(np.float64) - info.min) * (hi - lo) / codes + lo
        step = (hi - lo) / codes
        live = f.trace_mask()[origin[0]:origin[0] + size[0], origin[1]:origin[1] + size[1]]
        diff = np.abs(decoded - values)[live]
        assert diff.max() <= step * (1 if fmt == "float" or same_width else 1.5)


def test_dead_traces_and_value_range(survey, bvx_files):
    with bvx.open(bvx_files["int16"]) as f:
        lo, hi = f.value_range
        live = survey.data[survey.live]
        assert lo == pytest.approx(live.min(), abs=1e-3) and hi == pytest.approx(live.max(), abs=1e-3)
        np.testing.assert_array_equal(f.trace_mask(0), survey.live)
        assert not f.trace_mask(0)[3, 77]
        np.testing.assert_array_equal(f.read((3, 77, 0), (1, 1, 80)), 0.0)
        counts, hmin, hmax = f.histogram
        assert counts.shape == (256,) and counts.sum() == live.size
        assert (hmin, hmax) == pytest.approx((lo, hi))


def test_geometry(survey, bvx_files):
    with bvx.open(bvx_files["float"]) as f:
        g = f.geometry
        assert (g["inline_step"], g["crossline_step"], g["sample_interval"]) == (2, 1, 4)
        assert g["sample_unit"] == "ms" and g["first_sample"] == 0
        assert g["coordinate_unit"] == "metre"
        il0, xl0, x0, y0 = g["corners"][0]
        assert (il0, xl0) == (1000, 20)
        assert (x0, y0) == pytest.approx((500000.0, 6000000.0), abs=0.01)
        il1, xl1, x1, y1 = g["corners"][1]
        assert (il1, xl1) == (1138, 20)
        assert (x1, y1) == pytest.approx((500000.0 + 25 * 69, 6000000.0 + 10 * 69), abs=0.01)


def test_read_into_out(bvx_files):
    with bvx.open(bvx_files["int16"]) as f:
        out = np.full((10, 20, 30), 77, dtype=np.int16)
        got = f.read((1, 2, 3), (10, 20, 30), dtype=np.int16, out=out)
        assert got is out or np.shares_memory(got, out)
        np.testing.assert_array_equal(out, f.read((1, 2, 3), (10, 20, 30), dtype=np.int16))
        for bad in [np.zeros((10, 20, 31), np.int16), np.zeros((10, 20, 30), np.float32),
                    np.zeros((30, 20, 10), np.int16).T]:
            with pytest.raises((ValueError, TypeError)):
                f.read((1, 2, 3), (10, 20, 30), dtype=np.int16, out=bad)


def test_threads_share_one_file(survey, bvx_files):
    """Many threads reading one open file at once get what a lone reader gets."""
    with bvx.open(bvx_files["float"], threads=3) as f:
        want = {il: f.iline[il] for il in survey.ilines}
        errors = []

        def work(lines):
            try:
                for _ in range(3):
                    for il in lines:
                        np.testing.assert_array_equal(f.iline[il], want[il])
                    np.testing.assert_array_equal(f.depth_slice[40], survey.data[:, :, 40])
            except Exception as e:  # collected: a failure in a thread must fail the test
                errors.append(e)

        threads = [threading.Thread(target=work, args=(survey.ilines[t::6],)) for t in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors, errors[0]


@pytest.mark.parametrize("change", ["replace", "delete"])
def test_an_open_file_reads_what_it_opened(tmp_path, change):
    """Renaming a new file over the name of an open one, or deleting it, changes nothing that
    the open file's reads deliver, however many readers and threads they use."""
    from conftest import run_bvx

    size = ("--size", "130,100,120")
    name, copy, other = tmp_path / "T.bvx", tmp_path / "copy.bvx", tmp_path / "new.bvx"
    for path, seed in ((name, 1), (copy, 1), (other, 2)):
        r = run_bvx("synth", "-q", *size, "--seed", seed, path)
        assert r.returncode == 0, r.stderr
    with bvx.open(str(copy)) as f:
        want = f.read((0, 0, 0), (130, 100, 120))
        want_mask = f.trace_mask()
    with bvx.open(str(other)) as f:
        assert not np.array_equal(f.read((0, 0, 0), (130, 100, 120)), want)

    with bvx.open(str(name), threads=4) as f:
        if change == "replace":
            os.replace(other, name)
        else:
            os.remove(name)
        np.testing.assert_array_equal(f.read((0, 0, 0), (130, 100, 120)), want)
        np.testing.assert_array_equal(f.trace_mask(), want_mask)
        errors = []

        def work(il):
            try:
                for _ in range(3):
                    np.testing.assert_array_equal(f.read((il, 0, 0), (1, 100, 120)), want[il:il + 1])
                    np.testing.assert_array_equal(f.read((0, 0, 0), (130, 100, 120)), want)
            except Exception as e:  # collected: a failure in a thread must fail the test
                errors.append(e)

        threads = [threading.Thread(target=work, args=(il,)) for il in (0, 40, 77, 129)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert not errors, errors[0]


def test_pieces_on_every_axis_read_what_one_thread_reads(tmp_path):
    """A box cut into brick-aligned pieces along every axis, read on the volume's threads,
    equals the box read whole on one thread, whatever its shape and dtype."""
    from conftest import run_bvx

    path = tmp_path / "p.bvx"
    r = run_bvx("synth", "-q", "--size", "200,190,150", "--format", "int16", path)
    assert r.returncode == 0, r.stderr
    boxes = [
        ((0, 0, 0), (200, 190, 150)),   # the whole volume: 4 x 3 x 3 bricks
        ((5, 70, 60), (190, 120, 80)),  # starts and ends inside bricks on every axis
        ((63, 0, 0), (1, 190, 150)),    # one inline
        ((0, 64, 0), (200, 1, 150)),    # one crossline
        ((0, 0, 100), (200, 190, 1)),   # one sample: pieces are rows of the slice
        ((10, 10, 0), (130, 2, 150)),   # two crosslines thick
    ]
    # 3 threads: the whole volume's 4 bricks along axis 0 are enough to cut it there alone,
    # in place; 5 threads: too few, so it is cut along every axis through buffers.
    with bvx.open(str(path), threads=1) as f1:
        for threads in (3, 5):
            with bvx.open(str(path), threads=threads) as f:
                for origin, size in boxes:
                    for dtype in (np.float32, np.int16, np.uint8):
                        want = f1.read(origin, size, dtype=dtype)
                        np.testing.assert_array_equal(f.read(origin, size, dtype=dtype), want)
                        out = np.full(size, 77, dtype=dtype)
                        f.read(origin, size, dtype=dtype, out=out)
                        np.testing.assert_array_equal(out, want)
                # Level 1 is 100 x 95 x 75 samples, 2 x 2 x 2 bricks: cut as well.
                np.testing.assert_array_equal(f.read((0, 0, 0), (100, 95, 75), level=1),
                                              f1.read((0, 0, 0), (100, 95, 75), level=1))
