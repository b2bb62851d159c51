import ctypes
import os
import subprocess
import sys
import threading

import numpy as np
import pytest
from conftest import REPO, bits

import ombrisk
import ombrisk._library as library


def run_python(code, **env):
    environment = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, timeout=60)


def test_found_by_itself_in_the_native_build():
    path = ombrisk.library_path()
    assert os.path.isfile(path)
    if library.SOURCE_TREE and "OMBRISK_LIBRARY" not in os.environ:
        assert path == os.path.join(library.SOURCE_TREE, "build", "native", "src", "libombrisk.so.1")


def test_override_names_the_library_and_nothing_else():
    done = run_python("import ombrisk; print(ombrisk.library_path())", OMBRISK_LIBRARY=ombrisk.library_path())
    assert done.returncode == 0 and done.stdout.strip() == ombrisk.library_path()
    missing = run_python("import ombrisk; ombrisk.change([1.0], [1.0])", OMBRISK_LIBRARY="/nowhere/libombrisk.so")
    assert missing.returncode != 0
    assert "OMBRISK_LIBRARY=/nowhere/libombrisk.so" in missing.stderr
    assert "/nowhere/libombrisk.so (no such file)" in missing.stderr


def test_the_error_names_every_place_it_looked(monkeypatch, tmp_path):
    monkeypatch.delenv("OMBRISK_LIBRARY", raising=False)
    monkeypatch.setattr(library, "SOURCE_TREE", str(tmp_path))
    monkeypatch.setattr(library, "_loaded", None)
    monkeypatch.setattr(library.ctypes.util, "find_library", lambda name: None)
    monkeypatch.setattr(library.sys, "prefix", str(tmp_path / "prefix"))
    real_isfile = os.path.isfile
    monkeypatch.setattr(library.os.path, "isfile", lambda p: False if "libombrisk" in p else real_isfile(p))
    monkeypatch.setenv("CMAKE_PREFIX_PATH", str(tmp_path / "opt"))
    with pytest.raises(ombrisk.LibraryNotFound) as caught:
        ombrisk.change([1.0], [1.0])
    message = str(caught.value)
    for place in [tmp_path / "build" / "native" / "src" / "libombrisk.so.1",
                  tmp_path / "opt" / "lib" / "libombrisk.so.1",
                  tmp_path / "prefix" / "lib" / "libombrisk.so.1",
                  "/usr/local/lib/libombrisk.so.1", "/usr/lib/libombrisk.so.1"]:
        assert str(place) in message
    assert "OMBRISK_LIBRARY" in message


@pytest.mark.parametrize("pointer_size, build", [(8, "win64"), (4, "win32")])
def test_windows_takes_the_dll_of_its_own_bitness(monkeypatch, pointer_size, build):
    monkeypatch.setattr(library.os, "name", "nt")
    monkeypatch.setattr(library.struct, "calcsize", lambda fmt: pointer_size)
    monkeypatch.setattr(library, "SOURCE_TREE", "/src")
    monkeypatch.setattr(library.sys, "prefix", "/python")
    monkeypatch.delenv("CMAKE_PREFIX_PATH", raising=False)
    arch = "x64" if pointer_size == 8 else "x86"
    assert library._candidates() == ["/src/build/%s/bin/Ombrisk.dll" % build, "/python/bin/Ombrisk.dll",
                                     "/python/%s/bin/Ombrisk.dll" % arch]


def test_found_where_cmake_installed_it(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.path.join(REPO, "build", "native"), "--prefix", str(prefix),
                    "--component", "runtime"], check=True, capture_output=True, timeout=120)
    code = ("import ombrisk, ombrisk._library as l; l.SOURCE_TREE = None; "
            "print(ombrisk.library_path()); print(ombrisk.change([38383.0, 38411.0], [80.0, 100.0])[1])")
    environment = {k: v for k, v in os.environ.items() if k != "OMBRISK_LIBRARY"}
    environment["CMAKE_PREFIX_PATH"] = str(prefix)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    path, figure = done.stdout.split()
    assert path.startswith(str(prefix) + os.sep) and float(figure) == 25.0


def test_calls_release_the_gil():
    lib = library.library()
    for function in (lib.Ombrisk, lib.Ombrisk2):
        assert not function._flags_ & ctypes._FUNCFLAG_PYTHONAPI


def test_eight_threads_on_their_own_arrays():
    rng = np.random.default_rng(8)
    inputs = []
    for k in range(8):
        n = 200_000 + 1000 * k
        dates = np.sort(rng.uniform(30000.0, 50000.0, n))
        values = rng.uniform(-5.0, 100.0, n)
        values[rng.integers(0, n, 50)] = 0.0
        inputs.append((dates, values, {"by": "year" if k % 2 else "month", "end_only": k % 3 == 0,
                                       "reference": 7.0 if k % 4 == 1 else None}))
    expected = [bits(ombrisk.change(d, v, **kw)) for d, v, kw in inputs]
    got = [None] * 8
    start = threading.Barrier(8)

    def work(k):
        d, v, kw = inputs[k]
        start.wait()
        got[k] = [bits(ombrisk.change(d, v, **kw)) for _ in range(5)]
    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(8):
        assert got[k] == [expected[k]] * 5, "thread %d" % k
