"""f.section and f.horizon on a cube that is a linear function of its indices (exact in
float): linear sections and values equal the function, nearest sections the grid's traces,
attributes a numpy oracle summed in float64 over the whole cube; bad arguments raise
ValueError."""

import numpy as np
import pytest

import bvx

N0, N1, N2 = 100, 90, 80
ILINES = 500 + 2 * np.arange(N0)
XLINES = 10 + np.arange(N1)
SAMPLES = 40 + 4.0 * np.arange(N2)
CORNERS = [(1000.0, 2000.0), (1000.0 + 99 * 12.0, 2000.0 + 99 * 5.0), (1000.0 - 89 * 5.0, 2000.0 + 89 * 12.0)]


def linear(i, j, k):
    return 3.0 * i - 2.0 * j + 0.5 * k + 7.0


@pytest.fixture(scope="module")
def cube_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("interp") / "linear.bvx"
    i, j, k = np.meshgrid(np.arange(N0), np.arange(N1), np.arange(N2), indexing="ij")
    cube = linear(i, j, k).astype(np.float32)
    live = np.ones((N0, N1), dtype=bool)
    live[40:43, 20:23] = False
    bvx.create(path, cube, format="float", live=live, ilines=ILINES, xlines=XLINES,
               samples=SAMPLES, corners=CORNERS)
    return str(path), cube, live


def index_of(iline, xline):
    return (np.asarray(iline) - ILINES[0]) / 2.0, np.asarray(xline) - XLINES[0]


def test_linear_section_equals_the_function_and_lies_on_the_path(cube_file):
    path, cube, _ = cube_file
    points = [(ILINES[0] + 2 * 3.3, XLINES[0] + 5.7), (ILINES[0] + 2 * 90.2, XLINES[0] + 80.9),
              (ILINES[0] + 2 * 60.5, XLINES[0] + 1.4)]
    with bvx.open(path) as f:
        s = f.section(points, spacing=0.75)
    n = len(s.distance)
    assert s.data.shape == (n, N2) and s.data.dtype == np.float32
    assert s.live.all()
    i, j = index_of(s.iline, s.xline)
    want = linear(i[:, None], j[:, None], np.arange(N2)[None, :])
    assert np.abs(s.data - want).max() <= 1e-5 * np.abs(cube).max()
    # Starts and ends at the vertices, each vertex on a trace, steps of 0.75 inside the legs.
    assert list(s.vertices) == [0, s.vertices[1], n - 1]
    np.testing.assert_allclose(np.c_[s.iline, s.xline][s.vertices], points)
    steps = np.hypot(np.diff(i), np.diff(j))
    inner = np.ones(n - 1, dtype=bool)
    inner[np.asarray(s.vertices[1:]) - 1] = False
    np.testing.assert_allclose(steps[inner], 0.75)
    np.testing.assert_allclose(np.diff(s.distance), steps)
    # World coordinates follow the corners.
    np.testing.assert_allclose(s.cdp_x, 1000.0 + 12.0 * i - 5.0 * j)
    np.testing.assert_allclose(s.cdp_y, 2000.0 + 5.0 * i + 12.0 * j)


def test_world_points_and_nearest_traces(cube_file):
    path, cube, live = cube_file
    with bvx.open(path) as f:
        by_lines = f.section([(ILINES[10], XLINES[0]), (ILINES[70], XLINES[40])],
                             interpolation="nearest")
        world = [(1000.0 + 12.0 * a - 5.0 * b, 2000.0 + 5.0 * a + 12.0 * b)
                 for a, b in [(10, 0), (70, 40)]]
        by_world = f.section(world, world=True, interpolation="nearest")
    np.testing.assert_allclose(by_world.iline, by_lines.iline)
    np.testing.assert_array_equal(by_world.data, by_lines.data)
    i, j = index_of(by_lines.iline, by_lines.xline)
    ni, nj = np.floor(i + 0.5).astype(int), np.floor(j + 0.5).astype(int)
    np.testing.assert_array_equal(by_lines.live, live[ni, nj])
    assert not by_lines.live.all(), "the path should cross the dead patch"
    np.testing.assert_array_equal(by_lines.data[by_lines.live], cube[ni, nj][by_lines.live])
    assert np.isnan(by_lines.data[~by_lines.live]).all()


def test_horizon_values_and_attributes_match_numpy(cube_file):
    path, cube, live = cube_file
    ii, jj = np.meshgrid(np.arange(N0), np.arange(N1), indexing="ij")
    k = 5.3 + 0.41 * ii + 0.17 * jj  # off the samples; leaves the traces at the far corner
    top = (SAMPLES[0] + 4.0 * k).astype(np.float32)
    top[::7, ::5] = np.nan
    bottom = top + 30.0
    with bvx.open(path) as f:
        value = f.horizon(top)
        maps = f.horizon(top, window=(-8, 12), attribute=["mean", "rms", "min", "max", "maxabs",
                                                            "sum", "energy"])
        between = f.horizon(top, bottom=bottom, attribute="sum")
        rows = np.c_[ILINES[ii.ravel()], XLINES[jj.ravel()], top.ravel()]
        from_rows = f.horizon(rows[~np.isnan(rows[:, 2])], window=(-8, 12), attribute="rms")
    assert value.shape == (N0, N1) and value.dtype == np.float32
    kf = (top.astype(np.float64) - SAMPLES[0]) / 4.0
    ok = live & ~np.isnan(top) & (kf <= N2 - 1)
    assert np.abs(value[ok] - linear(ii, jj, kf)[ok]).max() <= 1e-5 * np.abs(cube).max()
    assert np.isnan(value[~ok]).all()

    c = cube.astype(np.float64)
    for lo, hi, got in [(top - 8.0, top + 12.0, maps), (top, bottom, {"sum": between})]:
        inside = (SAMPLES[None, None, :] >= lo[..., None]) & (SAMPLES[None, None, :] <= hi[..., None])
        n = inside.sum(axis=2)
        has = live & (n > 0)
        masked = np.where(inside, c, np.nan)
        with np.errstate(invalid="ignore", divide="ignore"):
            oracle = {"mean": np.nansum(masked, axis=2) / n,
                      "rms": np.sqrt(np.nansum(masked ** 2, axis=2) / n),
                      "min": np.nanmin(np.where(inside, c, np.inf), axis=2),
                      "max": np.nanmax(np.where(inside, c, -np.inf), axis=2),
                      "maxabs": np.nanmax(np.where(inside, np.abs(c), -np.inf), axis=2),
                      "sum": np.nansum(masked, axis=2),
                      "energy": np.nansum(masked ** 2, axis=2)}
        assert has.sum() > N0 * N1 // 2
        for name, m in got.items():
            assert m.dtype == np.float32
            np.testing.assert_allclose(m[has], oracle[name][has], rtol=1e-6, atol=1e-4, err_msg=name)
            assert np.isnan(m[~has]).all(), name
    np.testing.assert_array_equal(from_rows, maps["rms"])


@pytest.mark.parametrize("call, message", [
    (lambda f: f.section([(500, 10)]), "two vertices"),
    (lambda f: f.section([(500, 10), (np.nan, 12)]), "finite"),
    (lambda f: f.section([(500, 10), (510, np.inf)]), "finite"),
    (lambda f: f.section([500, 10, 510, 12]), "pairs"),
    (lambda f: f.section([(500, 10), (510, 12)], spacing=0), "spacing"),
    (lambda f: f.section([(500, 10), (510, 12)], interpolation="cubic"), "interpolation"),
    (lambda f: f.section([(500, 10), (510, 12)], level=12), "level"),
    (lambda f: f.horizon(np.zeros((N1, N0))), "shape"),
    (lambda f: f.horizon(np.zeros((N0, N1)), attribute="peak"), "unknown attribute"),
    (lambda f: f.horizon(np.zeros((N0, N1)), attribute=["rms", "peak"]), "unknown attribute"),
    (lambda f: f.horizon(np.zeros((N0, N1)), window=(8, -8), attribute="rms"), "above > below"),
    (lambda f: f.horizon(np.zeros((N0, N1)), window=(1, 2, 3)), "window"),
    (lambda f: f.horizon([(501, 10, 100.0)]), "no trace"),
    (lambda f: f.horizon(np.zeros((N0, N1)), bottom=np.zeros((3, 4))), "shape"),
])
def test_bad_arguments_raise_value_error(cube_file, call, message):
    with bvx.open(cube_file[0]) as f:
        with pytest.raises(ValueError, match=message):
            call(f)
