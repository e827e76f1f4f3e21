"""Reads by URL against the same file read locally, through nginx on 127.0.0.1 and the tests'
delaying proxy at 0 and 25 ms per round trip: requests and wall time of an open and of one
inline, crossline and time slice, and the whole-volume rate against curl downloading the
same file from the same server. Times are min / median of interleaved runs.

    PYTHONPATH=build/native/python python3 bench/bench_remote.py [--size N] [--runs R]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "remote"))
import servers  # noqa: E402

import bvx  # noqa: E402


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def fmt(xs):
    return "%.4f / %.4f s" % (min(xs), statistics.median(xs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=256, help="samples along each axis")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tool", default=os.environ.get("BVX_TOOL", "build/native/bin/bvx"))
    a = ap.parse_args()
    if not servers.nginx_path():
        sys.exit("bench_remote: nginx is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        www = os.path.join(tmp, "www")
        os.makedirs(www)
        path = os.path.join(www, "v.bvx")
        n = a.size
        subprocess.run([a.tool, "synth", "-q", "--format", "float", "--size", "%d,%d,%d" % (n, n, n),
                        path], check=True)
        folder = os.path.join(tmp, "nginx")
        os.makedirs(folder)
        nginx = servers.Nginx(www, folder)
        try:
            for delay in (0, 25):
                proc, port = servers.start_program("delay", nginx.port, delay)
                try:
                    run(nginx, port, path, n, delay, a.runs, a.tool)
                finally:
                    servers.stop(proc)
        finally:
            nginx.stop()


def run(nginx, port, path, n, delay, runs, tool):
    url = "http://127.0.0.1:%d/v.bvx" % port
    print("== %d^3 float, %d ms per round trip" % (n, delay))
    with bvx.open(path) as f:
        il0, xl0 = f.ilines[n // 2], f.xlines[n // 2]
    # Open: one reader alone (the module's open adds its own checks).
    nginx.clear_log()
    bvx._time_library_read(url, (0, 0, 0), (1, 1, 1))
    log = nginx.requests()
    print("open + one sample: %d requests, %d bytes" % (len(log), sum(b for _, _, b in log)))
    reads = {
        "inline": lambda f: f.iline[il0],
        "crossline": lambda f: f.xline[xl0],
        "time slice": lambda f: f.read((0, 0, n // 2), (n, n, 1)),
    }
    for name, read in reads.items():
        local, remote, requests = [], [], []
        for _ in range(runs):
            with bvx.open(path) as f:
                local.append(timed(lambda: read(f)))
            with bvx.open(url) as f:
                nginx.clear_log()
                remote.append(timed(lambda: read(f)))
                requests.append(len(nginx.requests()))
        print("%-10s local %s  remote %s  requests %d  remote/local %.1f (min)" %
              (name, fmt(local), fmt(remote), min(requests), min(remote) / min(local)))
    # The probe's first frame: the whole `bvx render` (open, records, tiles, drawing) of the
    # default view at 1024x768, through the adaptor.
    local, remote = [], []
    with tempfile.TemporaryDirectory() as out:
        png = os.path.join(out, "p.png")
        for _ in range(runs):
            local.append(timed(lambda: subprocess.run(
                [tool, "render", "-q", "--size", "1024x768", path, "-o", png], check=True)))
            remote.append(timed(lambda: subprocess.run(
                [tool, "render", "-q", "--size", "1024x768", url, "-o", png], check=True)))
    extra = (min(remote) - min(local)) * 1000.0
    print("first frame (bvx render) local %s  remote %s  remote - local %.0f ms (%s)" %
          (fmt(local), fmt(remote), extra,
           "%.1f round trips" % (extra / delay) if delay else "no delay"))
    size = os.path.getsize(path)
    whole, download = [], []
    with tempfile.NamedTemporaryFile() as out:
        for _ in range(max(2, runs // 2)):
            download.append(timed(lambda: subprocess.run(
                ["curl", "-s", "-o", out.name, url], check=True)))
            with bvx.open(url) as f:
                whole.append(timed(lambda: f.read((0, 0, 0), f.shape)))
    print("whole volume: bvx %s (%.0f MB/s), curl %s (%.0f MB/s), rate bvx/curl %.2f (min) %.2f "
          "(median)" % (fmt(whole), size / min(whole) / 1e6, fmt(download),
                        size / min(download) / 1e6, min(download) / min(whole),
                        statistics.median(download) / statistics.median(whole)))


if __name__ == "__main__":
    main()
