"""numpy-style access, segyio's line slices, pickling by name and numbers beyond the format."""

import os
import pathlib
import pickle

import dask.array as da
import numpy as np
import pytest
import segyio

import bvx

SHAPE = (130, 70, 90)  # several bricks along every axis but the last


@pytest.fixture(scope="module")
def cube(tmp_path_factory):
    """A float file whose samples say where they are, and the array it was made from."""
    data = np.arange(np.prod(SHAPE), dtype=np.float32).reshape(SHAPE)
    path = tmp_path_factory.mktemp("cube") / "cube.bvx"
    bvx.create(path, data, format="float")
    return path, data


@pytest.mark.parametrize("key", [
    5, -1, -130, (3, -2), (3, 4, 5), (-1, -1, -1), (Ellipsis, 7), (1, Ellipsis), (Ellipsis,),
    slice(None), slice(60, 70), slice(None, None, -1), (slice(3, 129, 7), slice(None, None, -3)),
    (slice(None), slice(None), slice(80, 2, -5)), (slice(127, 0, -64), 3, slice(None, None, 2)),
    (slice(10, 10), 0), (slice(None, None, 2), slice(69, None, -1), slice(1, 89, 88)),
    (np.int64(2), slice(-5, None)), (slice(0, 200, 65),),
])
def test_indexing_equals_numpy(cube, key):
    path, data = cube
    with bvx.open(path) as f:
        got = f[key]
        want = data[key]
        assert got.dtype == np.float32 and got.shape == want.shape
        np.testing.assert_array_equal(got, want)


def test_array_protocol(cube):
    path, data = cube
    with bvx.open(path) as f:
        assert (f.shape, f.ndim, f.dtype, len(f), f.size) == (SHAPE, 3, np.float32, 130, data.size)
        np.testing.assert_array_equal(np.asarray(f), data)
        assert np.asarray(f, dtype=np.float64).dtype == np.float64
        np.testing.assert_array_equal(np.asarray(f, dtype=np.int64), data.astype(np.int64))


@pytest.mark.parametrize("key, error", [
    (130, IndexError), (-131, IndexError), ((0, 70), IndexError), ((0, 0, 90), IndexError),
    (2**63, IndexError), ((0, 0, 0, 0), IndexError), ((Ellipsis, 0, Ellipsis), IndexError),
    (1.5, TypeError), ([1, 2], TypeError), (None, TypeError), (True, TypeError),
])
def test_indexing_refusals(cube, key, error):
    with bvx.open(cube[0]) as f:
        with pytest.raises(error):
            f[key]


@pytest.mark.parametrize("accessor, key", [
    ("iline", slice(1000, 1010)), ("iline", slice(1001, 1013, 2)), ("iline", slice(1010, 1000, -2)),
    ("iline", slice(None, None, -10)), ("iline", slice(None, 1005)), ("iline", slice(1130, None)),
    ("iline", slice(1000, 1140, 3)), ("iline", slice(0, 5)), ("iline", slice(-5, None)),
    ("xline", slice(25, 30, 2)), ("xline", slice(None, None, -7)), ("xline", slice(148, 19, -1)),
    ("depth_slice", slice(0, 3)), ("depth_slice", slice(-3, None)),
    ("depth_slice", slice(None, None, -20)),
])
def test_line_slices_equal_segyio(survey, bvx_files, accessor, key):
    with bvx.open(bvx_files["float"]) as f, segyio.open(survey.path) as s:
        # segyio's generators reuse their buffers: copy each section as it comes.
        want = [np.copy(a) for a in getattr(s, accessor)[key]]
        got = list(getattr(f, accessor)[key])
        assert len(got) == len(want)
        for g, w in zip(got, want):
            np.testing.assert_array_equal(g, w)


def test_lines_by_number(survey, bvx_files):
    with bvx.open(bvx_files["float"]) as f:
        np.testing.assert_array_equal(f.iline.keys(), survey.ilines)
        assert len(f.xline) == 130 and 1002 in f.iline and 1003 not in f.iline
        assert -1 in f.depth_slice and 80 not in f.depth_slice and "a" not in f.iline
        np.testing.assert_array_equal(f.iline[1002], survey.data[1])


@pytest.mark.parametrize("name, call, error", [
    ("crossline past 64 bits", lambda f: f.xline[2**63], KeyError),
    ("inline far below", lambda f: f.iline[-2**70], KeyError),
    ("depth past 64 bits", lambda f: f.depth_slice[2**64], IndexError),
    ("origin past 32 bits", lambda f: f.read((2**31, 0, 0), (1, 1, 1)), IndexError),
    ("origin far below", lambda f: f.read((0, -2**40, 0), (1, 1, 1)), IndexError),
    ("size past 32 bits", lambda f: f.read((0, 0, 0), (1, 1, 2**32 + 1)), IndexError),
    ("size past 64 bits", lambda f: f.read((0, 0, 0), (2**64, 1, 1)), IndexError),
    ("level past 64 bits", lambda f: f.read((0, 0, 0), (1, 1, 1), level=2**64), IndexError),
    ("mask level", lambda f: f.trace_mask(2**63), IndexError),
    ("level shape", lambda f: f.level_shape(-2**63 - 1), IndexError),
    ("origin not an integer", lambda f: f.read((0.5, 0, 0), (1, 1, 1)), TypeError),
])
def test_numbers_beyond_the_format_when_reading(bvx_files, name, call, error):
    with bvx.open(bvx_files["float"]) as f:
        with pytest.raises(error):
            call(f)


@pytest.mark.parametrize("name, data, kwargs", [
    ("inlines past 32 bits", np.broadcast_to(np.float32(1), (2**32 + 1, 1, 1)), {}),
    ("samples past 32 bits", np.broadcast_to(np.float32(1), (1, 1, 2**31)), {}),
    ("slabs past 32 bits", iter([np.ones((1, 2, 2), np.float32)]),
     dict(ilines=range(2**31 + 1), value_range=(0, 1))),
    ("last inline past 32 bits", np.ones((3, 2, 2), np.float32), dict(ilines=[2**31 - 2, 2**31 - 1, 2**31])),
    ("crossline origin past 32 bits", np.ones((3, 2, 2), np.float32), dict(xlines=[2**31, 2**31 + 1])),
    ("first sample past 64 bits", np.ones((3, 2, 2), np.float32), dict(samples=[2**64, 2**64 + 4])),
    # Lazy: refused before the pass that would measure its range.
    ("dask inlines past 32 bits", da.zeros((2**32 + 1, 1, 1), chunks=2**20), {}),
])
def test_numbers_beyond_the_format_when_writing(tmp_path, name, data, kwargs):
    path = tmp_path / "out.bvx"
    with pytest.raises(ValueError):
        bvx.create(path, data, format="float", **kwargs)
    assert os.listdir(tmp_path) == [], name


@pytest.mark.parametrize("threads", [-1, 4097, 2**64])
def test_thread_counts_refused(bvx_files, threads):
    with pytest.raises((ValueError, OverflowError)):
        bvx.open(bvx_files["float"], threads=threads)


def test_paths_and_pickling(bvx_files):
    name = bvx_files["int16"]
    for given in (pathlib.Path(name), os.fsencode(name), name):
        with bvx.open(given, threads=2) as f:
            assert f.name == name and f.threads == 2
            twin = pickle.loads(pickle.dumps(f))
            assert twin is not f and twin.name == name and twin.threads == 2
            np.testing.assert_array_equal(twin[:, 5], f[:, 5])
            twin.close()
            assert not f.closed
    # The default is resolved where the file is opened again, not carried along.
    with bvx.open(name) as f:
        assert f.threads == bvx.default_threads() == len(os.sched_getaffinity(0))
        assert pickle.loads(pickle.dumps(f))._threads_option is None
    with pytest.raises(TypeError):
        bvx.open(3.5)
