"""The README's first session, block by block, on a survey written with segyio."""

import pathlib
import re
import shlex
import subprocess

import numpy as np
import pytest

import bvx

from conftest import Survey, bvx_tool

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"
SECTION = "## A first session"


def blocks():
    text = README.read_text()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    return re.findall(r"```(sh|python)\n(.*?)```", text[start:end if end > 0 else None], re.S)


def test_first_session(tmp_path, monkeypatch):
    survey = Survey(tmp_path / "survey.sgy", range(100, 170), range(300, 380), 120)
    monkeypatch.chdir(tmp_path)
    found = blocks()
    assert [kind for kind, _ in found] == ["sh"] + ["python"] * 4
    namespace = {}
    for kind, code in found:
        if kind == "sh":
            for line in code.strip().splitlines():
                words = shlex.split(line)
                assert words[0] == "bvx"
                r = subprocess.run([bvx_tool(), *words[1:]], capture_output=True, text=True)
                assert r.returncode == 0, r.stderr
        else:
            exec(compile(code, str(README), "exec"), namespace)

    np.testing.assert_array_equal(namespace["section"], survey.data[0])
    assert (tmp_path / "inline.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    np.testing.assert_array_equal(namespace["inline"].values, survey.data[0])
    assert namespace["mean_amplitude"] == pytest.approx(survey.data.astype(np.float64).mean(),
                                                        rel=1e-6, abs=1e-6)
    want = np.sqrt((survey.data.astype(np.float64) ** 2).mean(axis=2))
    np.testing.assert_allclose(namespace["rms_map"], want, rtol=1e-5)
    with bvx.open("rms.bvx") as out:
        np.testing.assert_allclose(out[...], np.abs(survey.data), rtol=1e-6)
        np.testing.assert_array_equal(out.samples, np.arange(120) * 4)
        np.testing.assert_array_equal(out.ilines, survey.ilines)
