"""Volumes read by URL from real servers on 127.0.0.1: nginx (HTTP and HTTPS), s3rver behind a
signature-checking front, and a fault-injecting range server. Every read must equal the local
file byte for byte or fail cleanly: the tool with exit status 1 and one line, the module with
an exception."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402

import bvx  # noqa: E402

KEY, SECRET = "AKIDREMOTETEST", "remote-test-secret/with+chars"
SHAPE = (130, 100, 120)  # 3 x 2 x 2 bricks at level 0, three levels
BRICK = 64 ** 3 * 4
FIRST_PART = 256 * 1024


def tool():
    return os.environ.get("BVX_TOOL") or shutil.which("bvx")


def run(*args, env=None):
    e = dict(os.environ)
    e.update(env or {})
    return subprocess.run([tool(), *map(str, args)], capture_output=True, env=e)


def need_nginx():
    if not servers.nginx_path():
        pytest.skip("nginx is not installed (scripts/install-deps.sh installs it)")


def need_s3rver():
    if not shutil.which("node") or not servers.s3rver_path():
        pytest.skip("node or s3rver is missing (scripts/install-deps.sh installs s3rver)")


@pytest.fixture(autouse=True)
def quick_retries(monkeypatch):
    # Two retries keep the failing cases quick; the rule is the same with more.
    monkeypatch.setenv("OIVVN_REMOTE_RETRIES", "2")
    monkeypatch.delenv("CURL_CA_BUNDLE", raising=False)
    monkeypatch.delenv("SSL_CERT_FILE", raising=False)


@pytest.fixture
def files(tmp_path):
    root = tmp_path / "www"
    root.mkdir()
    for name, seed in (("t.bvx", 1), ("other.bvx", 2)):
        r = run("synth", "-q", "--format", "float", "--size", ",".join(map(str, SHAPE)),
                "--seed", seed, root / name)
        assert r.returncode == 0, r.stderr
    return root


@pytest.fixture
def nginx(files, tmp_path):
    need_nginx()
    folder = tmp_path / "nginx"
    folder.mkdir()
    server = servers.Nginx(str(files), str(folder))
    yield server
    server.stop()


@pytest.fixture
def s3(files, tmp_path, monkeypatch):
    need_s3rver()
    folder = tmp_path / "s3"
    folder.mkdir()
    server = servers.S3(str(folder), KEY, SECRET)
    server.put("surveys/t.bvx", str(files / "t.bvx"))
    monkeypatch.setenv("AWS_ENDPOINT_URL", server.endpoint())
    monkeypatch.setenv("AWS_ACCESS_KEY_ID", KEY)
    monkeypatch.setenv("AWS_SECRET_ACCESS_KEY", SECRET)
    monkeypatch.setenv("AWS_REGION", "eu-central-1")
    monkeypatch.delenv("AWS_SESSION_TOKEN", raising=False)
    yield server
    server.stop()


def every_level(f):
    for level in range(f.levels):
        yield level, f.read((0, 0, 0), f.level_shape(level), level=level)


def assert_same_volume(url, local, **kw):
    with bvx.open(str(local)) as a, bvx.open(url, **kw) as b:
        assert b.shape == a.shape and b.levels == a.levels == 3
        for (level, want), (_, got) in zip(every_level(a), every_level(b)):
            np.testing.assert_array_equal(got, want, err_msg="level %d" % level)
        # Boxes that cut bricks and columns, at every level.
        for level in range(a.levels):
            s = a.level_shape(level)
            o = tuple(max(0, n // 3 - 1) for n in s)
            z = tuple(max(1, n // 2) for n in s)
            np.testing.assert_array_equal(b.read(o, z, level=level), a.read(o, z, level=level))


def test_every_level_and_box_equal_over_http_https_and_s3(nginx, s3, files):
    local = files / "t.bvx"
    assert_same_volume(nginx.url("t.bvx"), local)
    assert_same_volume(nginx.url("t.bvx", tls=True), local, ca_file=nginx.cert)
    assert_same_volume("s3://%s/surveys/t.bvx" % s3.bucket, local)


def output(command, path):
    return [path] if command == "export" else ["-o", path]


def test_tool_commands_on_a_url_print_what_they_print_for_the_file(nginx, files, tmp_path):
    local, url = str(files / "t.bvx"), nginx.url("t.bvx", tls=True)
    ca = ("--ca-file", nginx.cert)
    for name, args in (("info", ["info"]), ("check", ["check"])):
        a, b = run(*args, local), run(*args, *ca, url)
        assert a.returncode == b.returncode == 0, b.stderr
        assert b.stdout.replace(url.encode(), b"F") == a.stdout.replace(local.encode(), b"F")
    commands = [["slice", "--inline", "1250"], ["slice", "--crossline", "3450"],
                ["slice", "--time", "200"], ["slice", "--inline", "1210", "--level", "1"],
                ["export"]]
    r = run("render", "--help")
    if r.returncode == 0:
        commands.append(["render", "--size", "96x64"])
    for i, args in enumerate(commands):
        ext = {"export": ".sgy", "render": ".png"}.get(args[0], ".raw")
        fmt = ["--format", "raw"] if args[0] == "slice" else []
        a_out, b_out = tmp_path / ("a%d%s" % (i, ext)), tmp_path / ("b%d%s" % (i, ext))
        a = run(*args, "-q", *fmt, local, *output(args[0], a_out))
        b = run(*args, "-q", *fmt, *ca, url, *output(args[0], b_out))
        assert a.returncode == 0, a.stderr
        assert b.returncode == 0, b.stderr
        assert b_out.read_bytes() == a_out.read_bytes(), args


def test_open_and_reads_fetch_only_what_the_plan_needs(nginx, files):
    url = nginx.url("t.bvx")
    nginx.clear_log()
    # One reader alone: its open, then one read of one whole brick of level 0 (the brick at
    # the origin: one brick, one mask tile).
    bvx._time_library_read(url, (0, 0, 0), (64, 64, 64), level=0, repeat=3)
    log = nginx.requests()
    assert all(status == 206 for _, status, _ in log), log
    opened = log[:2]
    assert opened[0][0] == "bytes=0-%d" % (FIRST_PART - 1), log
    # The repeated reads come from the cache: at most the open's two, one brick, one tile.
    assert len(log) <= 4, log
    assert sum(n for _, _, n in log) <= FIRST_PART + 1032 + BRICK + 4096, log
    # A coarse level costs only its bricks: level 2 is one brick.
    nginx.clear_log()
    bvx._time_library_read(url, (0, 0, 0), (33, 25, 30), level=2, repeat=1)
    log = nginx.requests()
    assert len(log) <= 4 and sum(n for _, _, n in log) <= FIRST_PART + 1032 + BRICK + 4096, log


def one_line_failure(r, *words):
    lines = r.stderr.decode().strip().splitlines()
    assert r.returncode == 1, r
    assert len(lines) == 1, lines
    for w in words:
        assert w in lines[0], (w, lines[0])
    assert SECRET not in lines[0]
    return lines[0]


def test_refusals_are_one_line_without_secrets(nginx, s3, monkeypatch, tmp_path):
    out = tmp_path / "x.raw"
    one_line_failure(run("info", nginx.url("missing.bvx")), "no such object", "404")
    with pytest.raises(FileNotFoundError):
        bvx.open(nginx.url("missing.bvx"))
    one_line_failure(run("info", nginx.url("t.bvx", tls=True)), "certificate")
    one_line_failure(run("info", "s3://%s/surveys/none.bvx" % s3.bucket), "NoSuchKey")
    monkeypatch.setenv("AWS_SECRET_ACCESS_KEY", SECRET + "x")
    one_line_failure(run("slice", "--inline", "1250", "s3://%s/surveys/t.bvx" % s3.bucket, "-o", out),
                     "SignatureDoesNotMatch")
    with pytest.raises(bvx.Error, match="SignatureDoesNotMatch") as e:
        bvx.open("s3://%s/surveys/t.bvx" % s3.bucket)
    assert SECRET not in str(e.value)
    # A URL is never an output.
    r = run("synth", nginx.url("new.bvx"))
    assert r.returncode == 2 and b"local" in r.stderr


def test_a_server_stopped_under_an_open_volume_fails_its_reads(nginx, files):
    with bvx.open(nginx.url("t.bvx"), threads=1) as f:
        f.read((0, 0, 0), (64, 64, 64))
        nginx.stop()
        with pytest.raises(bvx.Error, match="cannot reach it") as e:
            f.read((0, 0, 0), f.shape)
        assert nginx.url("t.bvx") in str(e.value)


@pytest.mark.parametrize("mode,words", [
    ("500", ["HTTP 500", "tried 3 times"]),
    ("truncate", ["remaining", "tried 3 times"]),
    ("wrong-range", ["Content-Range"]),
    ("long-body", ["longer body"]),
    ("200-whole", ["HTTP 200"]),
])
def test_a_spoiled_answer_is_a_clean_failure(files, tmp_path, mode, words):
    proc, port = servers.start_program("faults", files / "t.bvx", mode, files / "other.bvx")
    try:
        url = "http://127.0.0.1:%d/t.bvx" % port
        line = one_line_failure(run("slice", "--inline", "1250", url, "-o", tmp_path / "x.raw"),
                                "cannot read", *words)
        assert url in line
        assert not (tmp_path / "x.raw").exists()
    finally:
        servers.stop(proc)


@pytest.mark.parametrize("mode", ["changed", "changed-ignoring"])
def test_an_object_changed_after_open_fails_the_read(files, mode):
    # One reader: its open takes the first two requests, then the object changes (the
    # server honours If-Match, or ignores it and only its ETag tells).
    proc, port = servers.start_program("faults", files / "t.bvx", mode, files / "other.bvx")
    try:
        with pytest.raises(bvx.Error):
            bvx._time_library_read("http://127.0.0.1:%d/t.bvx" % port, (0, 0, 0), SHAPE)
    finally:
        servers.stop(proc)


def test_retries_outlast_passing_failures(files, tmp_path):
    proc, port = servers.start_program("faults", files / "t.bvx", "500x2")
    try:
        url = "http://127.0.0.1:%d/t.bvx" % port
        with bvx.open(str(files / "t.bvx")) as a, bvx.open(url, threads=1) as b:
            np.testing.assert_array_equal(b.read((0, 0, 0), b.shape), a.read((0, 0, 0), a.shape))
    finally:
        servers.stop(proc)


def test_reads_through_a_slow_link_are_the_same(nginx, files):
    proc, port = servers.start_program("delay", nginx.port, 20)
    try:
        url = "http://127.0.0.1:%d/t.bvx" % port
        with bvx.open(str(files / "t.bvx")) as a, bvx.open(url) as b:
            np.testing.assert_array_equal(b.iline[1250], a.iline[1250])
            np.testing.assert_array_equal(b.read((0, 0, 0), b.shape), a.read((0, 0, 0), a.shape))
    finally:
        servers.stop(proc)
