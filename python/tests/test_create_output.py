"""bvx.create writes beside its target and replaces it in one synced step: a kill at any
moment leaves the old file or the complete new one, and what killed runs left behind goes
with the next output into the folder."""

import os
import random
import re
import shutil
import subprocess
import sys
import time

import numpy as np
import pytest

import bvx
from conftest import run_bvx

SHAPE = (96, 80, 200)

# Makes the new volume over the target again and again until it is killed.
WRITER = """
import sys
import numpy as np
import bvx
data = np.random.default_rng(2).normal(size={shape}).astype(np.float32)
print("ready", flush=True)
while True:
    bvx.create(sys.argv[1], data, format="int16", value_range=(-5, 5))
"""


def volume(seed):
    return np.random.default_rng(seed).normal(size=SHAPE).astype(np.float32)


def leftovers(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith((".tmp", ".partial")))


def test_killed_creates_leave_old_or_new_and_their_temporaries_go(tmp_path):
    target = tmp_path / "T.bvx"
    old = volume(1)
    bvx.create(str(target), old, format="int16", value_range=(-5, 5))
    old_bytes = target.read_bytes()
    with bvx.open(str(target)) as f:
        old_read = f.read((0, 0, 0), SHAPE)
    reference = tmp_path / "ref" / "new.bvx"
    reference.parent.mkdir()
    started = time.monotonic()
    bvx.create(str(reference), volume(2), format="int16", value_range=(-5, 5))
    duration = time.monotonic() - started
    with bvx.open(str(reference)) as f:
        new_read = f.read((0, 0, 0), SHAPE)
    assert not np.array_equal(new_read, old_read)

    rng = random.Random(5)
    outcomes = {"old": 0, "new": 0}
    seen_left = 0
    for kill in range(22):
        # Each writer starts over the old file, so that kills land before and after its first
        # replace.
        (tmp_path / "ref" / "old.bvx").write_bytes(old_bytes)
        os.replace(tmp_path / "ref" / "old.bvx", target)
        child = subprocess.Popen([sys.executable, "-c", WRITER.format(shape=SHAPE), str(target)],
                                 stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline().strip() == "ready"
        time.sleep(rng.uniform(0, 2.5 * duration))
        child.kill()
        child.wait()
        child.stdout.close()
        if target.read_bytes() == old_bytes:
            outcomes["old"] += 1
        else:
            with bvx.open(str(target)) as f:
                np.testing.assert_array_equal(f.read((0, 0, 0), SHAPE), new_read)
            assert run_bvx("check", target).returncode == 0
            outcomes["new"] += 1
        seen_left = max(seen_left, len(leftovers(tmp_path)))
        if kill == 10:
            # A tool run into the folder takes what the dead writers left.
            r = run_bvx("synth", "-q", "--size", "8,8,8", tmp_path / "other.bvx")
            assert r.returncode == 0, r.stderr
            assert leftovers(tmp_path) == []
    assert seen_left > 0  # the kills did leave temporaries to be taken
    bvx.create(str(target), old, format="int16", value_range=(-5, 5))
    assert leftovers(tmp_path) == []
    assert not any(n.endswith(".partial") for n in os.listdir(tmp_path))
    assert outcomes["old"] + outcomes["new"] == 22
    print(outcomes)


def test_create_syncs_the_file_and_its_folder(tmp_path):
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    if subprocess.run([strace, "-f", "-o", os.devnull, "true"], capture_output=True).returncode:
        pytest.skip("strace cannot trace here")
    folder = (tmp_path / "out").resolve()
    folder.mkdir()
    log = tmp_path / "trace"
    script = ("import sys, numpy as np, bvx; "
              "bvx.create(sys.argv[1], np.ones((4, 5, 6), np.float32), format='int16')")
    r = subprocess.run([strace, "-f", "-y", "-e", "trace=fsync,fdatasync", "-o", str(log),
                        sys.executable, "-c", script, str(folder / "S.bvx")],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    calls = [line for line in log.read_text().splitlines() if re.search(r"\bf(data)?sync\(", line)]
    temporary = [i for i, c in enumerate(calls)
                 if re.search(r"<%s/\.bvx-[0-9a-f]{8}-\d+-[0-9a-f]{8}\.tmp>\) += 0" % re.escape(str(folder)), c)]
    directory = [i for i, c in enumerate(calls) if re.search(r"<%s>\) += 0" % re.escape(str(folder)), c)]
    assert temporary, calls
    assert directory, calls
    assert temporary[0] < directory[-1], calls


def test_create_writes_any_name_the_file_system_takes(tmp_path):
    """The temporary name does not grow with the target's: a 246- or 255-character leaf is
    written as bvx synth writes it."""
    for length in (246, 255):
        target = tmp_path / ("n" * (length - 4) + ".bvx")
        bvx.create(str(target), np.ones((4, 5, 6), np.float32), format="int16")
        assert run_bvx("check", target).returncode == 0
    assert leftovers(tmp_path) == []
