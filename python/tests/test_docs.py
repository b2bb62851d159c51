"""The docstrings' examples run and print what they say; the code of the
Python page (python/README.md) and of the README runs as written from the
top of the source tree."""
import datetime
import doctest
import os
import re
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from conftest import REPO

import ombrisk
from ombrisk import _core, _heatmap, _library, _panel, _periods, _table


@pytest.mark.parametrize("module", [_core, _periods, _table, _heatmap, _panel, _library], ids=lambda m: m.__name__)
def test_docstring_examples(module):
    globs = {"ombrisk": ombrisk, "pd": pd, "np": np, "datetime": datetime}
    finder = doctest.DocTestFinder()
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    for test in finder.find(module, globs=globs):
        runner.run(test)
    assert runner.failures == 0


def test_every_public_function_is_documented():
    for name in ombrisk.__all__:
        item = getattr(ombrisk, name)
        if callable(item) and not isinstance(item, type):
            doc = item.__doc__ or ""
            for section in ("Parameters", "Returns", "Raises", "Examples") if name != "library_path" else ("Raises",):
                assert section + "\n" in doc, (name, section)


def python_blocks(path):
    with open(path, encoding="utf-8") as f:
        return re.findall(r"```python\n(.*?)```", f.read(), re.S)


@pytest.mark.parametrize("page, least", [(("python", "README.md"), 4), (("README.md",), 1)], ids=lambda p: "/".join(p)
                         if isinstance(p, tuple) else None)
def test_readme_code_runs_as_written(tmp_path, page, least):
    blocks = python_blocks(os.path.join(REPO, *page))
    assert len(blocks) >= least
    for code in blocks:
        done = subprocess.run([sys.executable, "-c", code], cwd=REPO, capture_output=True, text=True, timeout=300,
                              env=dict(os.environ, MPLBACKEND="Agg", HOME=str(tmp_path)))
        assert done.returncode == 0, code + done.stderr
