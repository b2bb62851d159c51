import os
import subprocess
import sys
import threading

import numpy as np
import pytest
from conftest import REPO, bits

import ombrisk
import ombrisk._library as library
from ombrisk import _calendar, _convert
from conftest import library_ends


def run_python(code, **env):
    environment = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, timeout=60)


def test_takes_its_own_copy():
    path = ombrisk.library_path()
    assert os.path.isfile(path)
    if "OMBRISK_LIBRARY" not in os.environ:
        assert path == library.OWN_COPY == os.path.join(os.path.dirname(ombrisk.__file__), "lib", "libombrisk.so.1")


def test_override_names_the_library_and_nothing_else():
    done = run_python("import ombrisk; print(ombrisk.library_path())", OMBRISK_LIBRARY=ombrisk.library_path())
    assert done.returncode == 0 and done.stdout.strip() == ombrisk.library_path()
    missing = run_python("import ombrisk; ombrisk.change([1.0], [1.0])", OMBRISK_LIBRARY="/nowhere/libombrisk.so")
    assert missing.returncode != 0
    assert "OMBRISK_LIBRARY=/nowhere/libombrisk.so" in missing.stderr
    assert "/nowhere/libombrisk.so (no such file)" in missing.stderr


def test_the_error_names_every_place_it_looked(monkeypatch, tmp_path):
    monkeypatch.delenv("OMBRISK_LIBRARY", raising=False)
    monkeypatch.setattr(library, "OWN_COPY", str(tmp_path / "ombrisk" / "lib" / "libombrisk.so.1"))
    monkeypatch.setattr(library, "_loaded", None)
    monkeypatch.setattr(library.ctypes.util, "find_library", lambda name: None)
    monkeypatch.setattr(library.sys, "prefix", str(tmp_path / "prefix"))
    real_isfile = os.path.isfile
    monkeypatch.setattr(library.os.path, "isfile", lambda p: False if "libombrisk" in p else real_isfile(p))
    monkeypatch.setenv("CMAKE_PREFIX_PATH", str(tmp_path / "opt"))
    with pytest.raises(ombrisk.LibraryNotFound) as caught:
        ombrisk.change([1.0], [1.0])
    message = str(caught.value)
    for place in [tmp_path / "ombrisk" / "lib" / "libombrisk.so.1",
                  tmp_path / "opt" / "lib" / "libombrisk.so.1",
                  tmp_path / "prefix" / "lib" / "libombrisk.so.1",
                  "/usr/local/lib/libombrisk.so.1", "/usr/lib/libombrisk.so.1"]:
        assert str(place) in message
    assert "OMBRISK_LIBRARY" in message and "reinstall the package" in message


@pytest.mark.parametrize("pointer_size", [8, 4])
def test_windows_takes_the_dll_of_its_own_bitness(monkeypatch, pointer_size):
    monkeypatch.setattr(library.os, "name", "nt")
    monkeypatch.setattr(library.struct, "calcsize", lambda fmt: pointer_size)
    monkeypatch.setattr(library, "OWN_COPY", "/site/ombrisk/lib/Ombrisk.dll")
    monkeypatch.setattr(library.sys, "prefix", "/python")
    monkeypatch.delenv("CMAKE_PREFIX_PATH", raising=False)
    arch = "x64" if pointer_size == 8 else "x86"
    assert library._candidates() == ["/site/ombrisk/lib/Ombrisk.dll", "/python/bin/Ombrisk.dll",
                                     "/python/%s/bin/Ombrisk.dll" % arch]


def test_found_where_cmake_installed_it(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", os.path.join(REPO, "build", "native"), "--prefix", str(prefix),
                    "--component", "runtime"], check=True, capture_output=True, timeout=120)
    code = ("import ombrisk, ombrisk._library as l; l.OWN_COPY = '/nowhere'; "
            "print(ombrisk.library_path()); print(ombrisk.change([38383.0, 38411.0], [80.0, 100.0])[1])")
    environment = {k: v for k, v in os.environ.items() if k != "OMBRISK_LIBRARY"}
    environment["CMAKE_PREFIX_PATH"] = str(prefix)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    path, figure = done.stdout.split()
    assert path.startswith(str(prefix) + os.sep) and float(figure) == 25.0


def test_calls_release_the_gil():
    # While one thread is inside the library, another runs Python: it sees the
    # results half written, which it never could if the call held the GIL.
    n = 4_000_000
    dates, values = np.arange(n, dtype=np.float64) / 40.0, np.ones(n)
    current, stop, seen = [None], threading.Event(), []

    def work():
        for _ in range(200):
            out = np.full(n, np.nan)
            current[0] = out
            if stop.is_set():
                return
            ombrisk.change(dates, values, out=out)
    thread = threading.Thread(target=work)
    thread.start()
    while thread.is_alive() and not seen:
        out = current[0]
        if out is not None and out[0] == 0.0 and np.isnan(out[-1]):
            seen.append(True)
    stop.set()
    thread.join()
    assert seen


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


# The package's own knowledge of the library's calendar, against the library:
# the Gregorian year and month of a serial (on the library's day), the first
# day from which they agree (the reform), the ends of the range, and the day
# of a stamp handed over as a whole-day serial.
REFORM, LAST_DAY, ERA = -115858, 2145023242, 146097


def keys_agree(serials):
    """Whether the package's year and month end the library's periods at the
    same entries of a run of serials, by month and by year."""
    year, month = _calendar.year_month(serials)
    for by_year, key in ((False, month), (True, year)):
        ours = np.r_[key[1:] != key[:-1], True]
        if not np.array_equal(ours, library_ends(serials, by_year)):
            return False
    return True


def test_year_and_month_agree_with_the_library_from_the_reform_on():
    days = np.arange(REFORM, REFORM + 2 * ERA, dtype=np.float64)
    assert keys_agree(days)
    # Before it the library counts Julian months, which NumPy's calendar does not.
    assert not keys_agree(np.arange(REFORM - 40, REFORM + 1, dtype=np.float64))


def test_year_and_month_agree_at_the_far_end_and_on_a_sample():
    end = np.arange(LAST_DAY - ERA, LAST_DAY + 1, dtype=np.float64)
    assert keys_agree(end)
    # The library stops at its last day, 28 February 5874774: the next is no March.
    assert not library_ends(np.array([LAST_DAY, LAST_DAY + 1.0]), False)[0]
    assert _calendar.year_month(np.array([LAST_DAY + 1.0]))[1][0] == 3
    rng = np.random.default_rng(12)
    sample = np.sort(rng.integers(REFORM, LAST_DAY, 300_000)).astype(np.float64)
    assert keys_agree(sample)
    end = _calendar.SERIAL_END
    around = np.arange(end - 400, end + 400)
    assert keys_agree(around) and list(_calendar.year_month(np.array([end - 1, end]))[0]) == [9999, 10000]


def test_times_of_day_break_down_by_the_librarys_rule():
    # Serials a few spacings of doubles short of midnight, on the first day of
    # months across the range, between noon of the day before and noon after.
    rng = np.random.default_rng(13)
    firsts = np.array([np.datetime64("1582-11-01") + np.timedelta64(int(d), "D") for d in
                       rng.integers(0, 3_000_000, 2000)], dtype="M8[D]").astype("M8[M]").astype("M8[D]")
    days = np.unique((firsts - np.datetime64("1899-12-30")).astype(np.int64)).astype(np.float64)
    for k in range(0, 80, 4):
        short = np.nextafter(days, -np.inf) if k == 0 else days - k * np.spacing(days + 2415018.5)
        run = np.column_stack([days - 0.5, short, days + 0.5]).ravel()
        assert keys_agree(run), k


def test_whole_day_serials_of_stamps_agree_with_the_library():
    # The last and first microsecond of every month from the reform to 2300,
    # and at the end of 9999.
    months = np.arange(np.datetime64("1582-11", "M"), np.datetime64("2300-01", "M"))
    starts = months.astype("M8[D]").astype("M8[us]")
    for stamps in (np.column_stack([starts - np.timedelta64(1, "us"), starts]).ravel(),
                   np.array(["9999-11-30T23:59:59.999999", "9999-12-01", "9999-12-31T23:59:59.999999"],
                            dtype="M8[us]")):
        dates = _convert.library_dates(stamps)
        month = stamps.astype("M8[M]").astype(np.int64) % 12
        assert np.array_equal(library_ends(dates, False), np.r_[month[1:] != month[:-1], True])
    with pytest.raises(ValueError, match="before 15 October 1582"):
        ombrisk.to_serial(np.array(["1582-10-14T23:59:59.999999"], dtype="M8[us]"))
    assert ombrisk.to_serial(np.datetime64("1582-10-15")) == REFORM
    assert ombrisk.to_serial(np.datetime64("1970-01-01")) == 25569.0
