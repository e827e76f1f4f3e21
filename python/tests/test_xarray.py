"""The xarray engine and to_dask in one process: coordinates, laziness, chunks, writing back."""

import numpy as np
import pytest
import xarray as xr

import bvx
from bvx.xarray_backend import BvxBackendEntrypoint


def test_dataset_of_a_survey(survey, bvx_files, monkeypatch):
    reads = []
    real_read = bvx.File.read
    monkeypatch.setattr(bvx.File, "read", lambda self, *a, **k: reads.append(a) or real_read(self, *a, **k))
    ds = xr.open_dataset(bvx_files["float"], engine="bvx", chunks={})  # the registered name
    assert reads == []  # lazy: nothing read at open
    data = ds["data"]
    assert data.dims == ("iline", "xline", "time") and data.shape == (70, 130, 80)
    assert data.chunks == ((64, 6), (64, 64, 2), (64, 16))
    assert data.encoding["preferred_chunks"] == {"iline": 64, "xline": 64, "time": 64}
    np.testing.assert_array_equal(ds.iline, survey.ilines)
    np.testing.assert_array_equal(ds.xline, survey.xlines)
    np.testing.assert_array_equal(ds.time, np.arange(80) * 4)
    assert ds.time.attrs["units"] == "ms"
    assert ds.attrs["sample_format"] == "float" and ds.attrs["coordinate_unit"] == "metre"
    # The SEG-Y's trace coordinates: x = 500000 + 25 i - 5 j, y = 6000000 + 10 i + 12.5 j.
    i, j = np.meshgrid(np.arange(70), np.arange(130), indexing="ij")
    np.testing.assert_allclose(ds.cdp_x, 500000 + 25 * i - 5 * j, atol=0.01)
    np.testing.assert_allclose(ds.cdp_y, 6000000 + 10 * i + 12.5 * j, atol=0.01)
    assert ds.cdp_x.dims == ("iline", "xline") and ds.cdp_x.attrs["units"] == "metre"
    with bvx.open(bvx_files["float"]) as f:
        for n in (1000, 1064, 1138):
            np.testing.assert_array_equal(ds["data"].sel(iline=n).values, f.iline[n])
        np.testing.assert_array_equal(ds["data"].sel(xline=77).values, f.xline[77])
        np.testing.assert_array_equal(
            ds["data"].isel(iline=slice(60, 2, -3), time=slice(None, None, 7)).values,
            f[60:2:-3, :, ::7])
    assert reads


def test_levels_and_engine_by_class(bvx_files):
    with bvx.open(bvx_files["float"]) as f:
        coarse = f.read((0, 0, 0), f.level_shape(1), level=1)
    ds = xr.open_dataset(bvx_files["float"], engine=BvxBackendEntrypoint, level=1)
    assert ds["data"].shape == coarse.shape and ds.attrs["level"] == 1
    np.testing.assert_array_equal(ds["data"].values, coarse)
    # Each coarse inline stands at the centre of the two it averages (1000 and 1002).
    assert ds.iline.values[0] == 1001.0


@pytest.mark.parametrize("chunks, want", [
    ("bricks", ((70,), (130,), (80,))),  # under 16 MiB: one chunk
    (64, ((64, 6), (64, 64, 2), (64, 16))),
    ((128, -1, None), ((70,), (130,), (80,))),
    ({0: 64, "time": 64}, ((64, 6), (130,), (64, 16))),
])
def test_to_dask_chunks(bvx_files, chunks, want):
    lazy = bvx.to_dask(bvx_files["int16"], chunks=chunks, dtype=np.int16)
    assert lazy.chunks == want and lazy.dtype == np.int16
    with bvx.open(bvx_files["int16"]) as f:
        np.testing.assert_array_equal(lazy.compute(scheduler="threads"),
                                      f.read((0, 0, 0), f.shape, dtype=np.int16))


def test_brick_chunks_grow_along_the_trace_first():
    from bvx._dask import brick_chunks
    assert brick_chunks("bricks", (512, 512, 512), 4) == (64, 128, 512)  # 16 MiB
    assert brick_chunks("bricks", (512, 512, 2000), 4) == (64, 64, 1024)
    assert brick_chunks("bricks", (100000, 100, 100), 4) == (256, 100, 100)


@pytest.mark.parametrize("chunks", [30, (64, 100, 64), "whole", 0, (64, 64)])
def test_to_dask_refuses_chunks_across_bricks(bvx_files, chunks):
    with pytest.raises(ValueError):
        bvx.to_dask(bvx_files["float"], chunks=chunks)


def test_create_from_a_data_array_keeps_its_geometry(bvx_files, tmp_path):
    ds = xr.open_dataset(bvx_files["float"], engine="bvx", chunks={})
    # Another order of dims and a lazy computation: the file is written inline by inline.
    doubled = (ds["data"] * 2).transpose("time", "xline", "iline")
    out = tmp_path / "doubled.bvx"
    bvx.create(out, doubled, format="float")
    with bvx.open(out) as f, bvx.open(bvx_files["float"]) as src:
        np.testing.assert_array_equal(f[...], src[...] * 2)
        np.testing.assert_array_equal(f.ilines, src.ilines)
        np.testing.assert_array_equal(f.samples, src.samples)
        assert f.geometry["coordinate_unit"] == "metre"
        for mine, theirs in zip(f.geometry["corners"], src.geometry["corners"]):
            assert mine == pytest.approx(theirs)
    # A bvx.File streams as well.
    out2 = tmp_path / "copy.bvx"
    with bvx.open(bvx_files["float"]) as src:
        bvx.create(out2, src, format="float", ilines=src.ilines)
        with bvx.open(out2) as f:
            np.testing.assert_array_equal(f[...], src[...])
