import os
import subprocess
import sys

import pytest
from conftest import REPO

import ombrisk

EXAMPLES = os.path.join(REPO, "examples", "python")


def run(script, *args):
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, script), *args], capture_output=True, text=True,
                          timeout=180)


def test_monthly_table_prints_the_table_and_draws_it(prices, tmp_path):
    png = tmp_path / "heatmap.png"
    png.write_bytes(b"an older file")
    done = run("monthly_table.py", "--heatmap", str(png))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    t, marks = ombrisk.table(prices, marks=True)
    assert lines[0].split() == list(t.columns)
    row_2015 = next(line.split() for line in lines if line.startswith("2015"))
    assert row_2015 == ["2015"] + ["%.2f%s" % (v, m) for v, m in zip(t.loc[2015], marks.loc[2015])]
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir(tmp_path)) == ["heatmap.png"]


def test_monthly_table_keeps_the_output_when_the_input_is_bad(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_text("date,value\n2005-01-14,1\n2005-02-14,abc\n")
    png = tmp_path / "heatmap.png"
    png.write_bytes(b"an older file")
    done = run("monthly_table.py", str(bad), "--heatmap", str(png))
    assert done.returncode != 0 and "must be real numbers" in done.stderr
    assert png.read_bytes() == b"an older file"


def test_draw_heatmaps(tmp_path):
    done = run("draw_heatmaps.py", str(tmp_path))
    assert done.returncode == 0, done.stderr
    assert sorted(os.listdir(tmp_path)) == ["gaps_heatmap.png", "prices_heatmap.png"]
    for name in os.listdir(tmp_path):
        assert (tmp_path / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_panel_with_dask():
    done = run("panel_dask.py", "--instruments", "4")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [line.split()[0] for line in lines[1:5]] == ["X00", "X01", "X02", "X03"]
    assert lines[-2].startswith("best month:") and lines[-1].startswith("worst month:")
