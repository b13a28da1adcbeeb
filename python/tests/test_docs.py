"""docs/python.md runs as written: its Python cells, in order, from a folder laid out as the
repository's (examples/ beside, the real runs in ../shared/data/real), print what the page shows."""

import contextlib
import io
import os
import re

import pytest

from conftest import REAL, SOURCE, real

PAGE = SOURCE / "docs" / "python.md"


def cells():
    """The python cells of the walk through run 626, each with the output block that follows it
    (None when none does)."""
    text = PAGE.read_text()
    walk = text[text.index("## A walk through run 626"):text.index("## The table file")]
    blocks = re.findall(r"```(\w*)\n(.*?)```", walk, re.S)
    out = []
    for i, (kind, code) in enumerate(blocks):
        if kind == "python":
            follows = i + 1 < len(blocks) and blocks[i + 1][0] == ""
            out.append((code, blocks[i + 1][1] if follows else None))
    return out


def test_the_walk_through_run_626(tmp_path, monkeypatch):
    real("run00626.mid.gz")
    pytest.importorskip("matplotlib")
    pytest.importorskip("pandas")
    monkeypatch.setenv("MPLBACKEND", "Agg")
    repo = tmp_path / "repo"
    repo.mkdir()
    (repo / "examples").symlink_to(SOURCE / "examples")
    (tmp_path / "shared").symlink_to(REAL.parent.parent)
    monkeypatch.chdir(repo)
    found = cells()
    assert len(found) == 5
    namespace = {}
    for code, shown in found:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, str(PAGE), "exec"), namespace)
        if shown is not None:
            lines = [line.rstrip() for line in printed.getvalue().splitlines()]
            assert lines == shown.rstrip("\n").splitlines(), code
    assert (repo / "adc-spectrum.png").stat().st_size > 10000
    assert (repo / "k600.h5").exists() and (repo / "run.json").exists()
