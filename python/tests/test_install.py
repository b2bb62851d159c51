"""One-step install: the package builds the library from the source tree and
carries its own copy; what is missing is named with its Debian package."""
import importlib.util
import os
import re
import subprocess
import sys

import pytest
from conftest import REPO

import ombrisk


def setup_module_of_the_package():
    found = importlib.util.spec_from_file_location("ombrisk_setup", os.path.join(REPO, "python", "setup.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_one_version_from_the_header():
    # Written in the header; CMake's project and the package are checked against it.
    setup = setup_module_of_the_package()
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        cmake = re.search(r"project\(Ombrisk VERSION (\S+)", f.read()).group(1)
    assert ombrisk.__version__ == setup.version() == cmake
    assert re.fullmatch(r"\d+\.\d+\.\d+", ombrisk.__version__)


def test_missing_tools_are_named_with_debian_packages(monkeypatch, tmp_path):
    setup = setup_module_of_the_package()
    monkeypatch.setattr(setup.shutil, "which", lambda tool: None)
    with pytest.raises(SystemExit) as caught:
        setup.build_library(str(tmp_path / "build"), str(tmp_path / "lib"))
    message = str(caught.value)
    assert "needs cmake, make (or ninja-build), a C++17 compiler (g++)" in message
    assert "apt-get install cmake g++ make" in message
    assert not (tmp_path / "lib").exists()


def test_a_failed_build_shows_cmake_and_what_to_install(monkeypatch, tmp_path):
    setup = setup_module_of_the_package()
    (tmp_path / "tree").mkdir()
    (tmp_path / "tree" / "CMakeLists.txt").write_text("cmake_minimum_required(VERSION 3.20)\nproject(x CXX)\n"
                                                      "message(FATAL_ERROR \"this tree cannot build\")\n")
    monkeypatch.setattr(setup, "REPO", str(tmp_path / "tree"))
    with pytest.raises(SystemExit) as caught:
        setup.build_library(str(tmp_path / "build"), str(tmp_path / "lib"))
    message = str(caught.value)
    assert "configuring the library failed" in message and "this tree cannot build" in message
    assert "apt-get install cmake g++ make" in message


def test_pip_install_gives_a_package_with_its_own_library(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    python = str(venv / "bin" / "python")
    done = subprocess.run([python, "-m", "pip", "install", "--quiet", "--disable-pip-version-check", "--no-index",
                           "--no-build-isolation", "--no-deps", os.path.join(REPO, "python")],
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    environment = {k: v for k, v in os.environ.items() if k not in ("OMBRISK_LIBRARY", "CMAKE_PREFIX_PATH",
                                                                      "PYTHONPATH", "LD_LIBRARY_PATH")}
    code = ("import ombrisk, os; p = ombrisk.library_path(); print(p); "
            "print(os.path.dirname(ombrisk.__file__)); print(ombrisk.change([38383.0, 38411.0], [80.0, 100.0])[1])")
    run = subprocess.run([python, "-c", code], capture_output=True, text=True, cwd=str(tmp_path), env=environment,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    path, package, figure = run.stdout.split()
    assert path == os.path.join(package, "lib", "libombrisk.so.1") and float(figure) == 25.0
    exports = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True).stdout
    assert sorted(line.split()[-1] for line in exports.splitlines() if " T " in line) == ["Ombrisk", "Ombrisk2"]
    assert os.path.isfile(os.path.join(package, "py.typed"))


@pytest.mark.parametrize("code, package", [
    ("import sys; sys.modules['pandas'] = None; import ombrisk", "python3-pandas"),
    ("import sys; sys.modules['numpy'] = None; import ombrisk", "python3-numpy"),
    ("import sys, pandas as pd, ombrisk; sys.modules['matplotlib'] = sys.modules['matplotlib.pyplot'] = None; "
     "ombrisk.heatmap(pd.Series([1.0], index=pd.to_datetime(['2020-01-31'])))", "python3-matplotlib"),
    ("import sys, ombrisk; sys.modules['dask.dataframe'] = None; "
     "Frame = type('DataFrame', (), {'__module__': 'dask.dataframe.core'}); ombrisk.panel_change(Frame())",
     "python3-dask"),
], ids=["pandas", "numpy", "matplotlib", "dask"])
def test_a_missing_dependency_names_its_debian_package(code, package):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode != 0
    assert "ImportError" in done.stderr and package in done.stderr
