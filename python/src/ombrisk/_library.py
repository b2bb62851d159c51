"""Finds and opens the Ombrisk library, and binds it to the C extension.

The package's one route into the library: ctypes opens it (dlopen, or
LoadLibrary on Windows) and hands the addresses of its two functions to
ombrisk._fast, which makes every call, without the GIL. ctypes itself calls
nothing.

OMBRISK_LIBRARY, when set, names the library and nothing else is tried.
Otherwise: the package's own copy (built from the source tree when the
package was installed), then a library installed by ``cmake --install``
(the prefixes in CMAKE_PREFIX_PATH, this interpreter's prefix, /usr/local,
/usr, and the system's library search), or on Windows the DLL of the
interpreter's own bitness.
"""
import ctypes
import ctypes.util
import os
import struct
import sys
import sysconfig
import threading
from typing import Optional, Tuple

from . import _fast

# The package's own copy, which setup.py builds and puts here.
OWN_COPY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib",
                        "Ombrisk.dll" if os.name == "nt" else "libombrisk.so.1")

_lock = threading.Lock()
_loaded: Optional[Tuple[ctypes.CDLL, str]] = None


class LibraryNotFound(OSError):
    """No loadable Ombrisk library in any of the places looked at."""


def _prefix_path():
    """Install prefixes named in CMAKE_PREFIX_PATH, as for find_package(Ombrisk)."""
    return [p for p in os.environ.get("CMAKE_PREFIX_PATH", "").split(os.pathsep) if p]


def _candidates():
    """The paths tried, in order."""
    found = [OWN_COPY]
    if os.name == "nt":
        arch = "x64" if struct.calcsize("P") == 8 else "x86"
        for prefix in dict.fromkeys(_prefix_path() + [sys.prefix, os.path.join(sys.prefix, arch)]):
            found.append(os.path.join(prefix, "bin", "Ombrisk.dll"))
    else:
        name = "libombrisk.so.1"
        multiarch = sysconfig.get_config_var("MULTIARCH")
        for prefix in dict.fromkeys(_prefix_path() + [sys.prefix, "/usr/local", "/usr"]):
            for lib in ["lib", "lib64"] + ([os.path.join("lib", multiarch)] if multiarch else []):
                found.append(os.path.join(prefix, lib, name))
    return found


def _load():
    tried = []
    override = os.environ.get("OMBRISK_LIBRARY")
    if override:
        paths = [override]
    else:
        paths = _candidates()
        system = ctypes.util.find_library("Ombrisk" if os.name == "nt" else "ombrisk")
        if system:
            paths.append(system)
    for path in paths:
        # A bare name from the system search has no file to check first.
        if os.path.dirname(path) and not os.path.isfile(path):
            tried.append("%s (no such file)" % path)
            continue
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s (%s)" % (path, e))
            continue
        return _bind(lib), path
    if override:
        where = "OMBRISK_LIBRARY=" + override
    else:
        where = ("any of the places below; reinstall the package from the source tree with pip, which builds "
                 "its own copy, or set OMBRISK_LIBRARY=/path to name one")
    raise LibraryNotFound("cannot load the Ombrisk library from %s:\n  %s" % (where, "\n  ".join(tried)))


def _bind(lib):
    """Hands the extension the library's two functions (C linkage, cdecl)."""
    def address(function):
        return ctypes.cast(function, ctypes.c_void_p).value or 0  # 0, which bind() refuses, for none
    _fast.bind(address(lib.Ombrisk), address(lib.Ombrisk2))
    return lib


def library() -> Tuple[ctypes.CDLL, str]:
    """The loaded library and its path, loaded and bound once, on first use."""
    global _loaded
    with _lock:
        if _loaded is None:
            _loaded = _load()
        return _loaded


def library_path() -> str:
    """The path of the Ombrisk library that the package loaded (it loads it on
    first use): OMBRISK_LIBRARY, its own copy, or an installed one.

    Raises
    ------
    LibraryNotFound
        No library loads; the message lists every place tried.
    """
    return library()[1]


def call(dates, vals, results, by_year, end_only, reference):
    """Ombrisk (reference None) or Ombrisk2 on contiguous float64 arrays of one length."""
    library()
    _fast.call(dates, vals, results, by_year, int(end_only), reference)


def period_ends(*args):
    """The extension's period_ends (see _fast.c), on the loaded library."""
    library()
    return _fast.period_ends(*args)
