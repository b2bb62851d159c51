"""Builds the C extension (ombrisk._fast) and, from the source tree around this
folder, the Ombrisk library itself with CMake, of which the package carries
its own copy (ombrisk/lib/). The package's version is the library's, read from
include/ombrisk.h."""
import glob
import os
import platform
import re
import shutil
import subprocess
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# The name the package loads its copy by (see ombrisk/_library.py).
LIBRARY = "Ombrisk.dll" if os.name == "nt" else "libombrisk.so.1"
DEBIAN_BUILD = "apt-get install cmake g++ make"


class BuildFailed(SystemExit):
    """Stops the install with a message that says what to do."""


def version():
    """The library's version from the header of the source tree around this
    folder, or from the metadata of a source distribution made from it."""
    header = os.path.join(REPO, "include", "ombrisk.h")
    if os.path.isfile(header):
        with open(header, encoding="utf-8") as f:
            text = f.read()
        parts = [re.search(r"^#define OMBRISK_VERSION_%s (\d+)$" % part, text, re.M) for part in
                 ("MAJOR", "MINOR", "PATCH")]
        if not all(parts):
            raise BuildFailed("ombrisk: %s defines no OMBRISK_VERSION_MAJOR, _MINOR and _PATCH" % header)
        return ".".join(p.group(1) for p in parts)
    info = os.path.join(HERE, "PKG-INFO")
    if os.path.isfile(info):
        with open(info, encoding="utf-8") as f:
            found = re.search(r"^Version: (\S+)$", f.read(), re.M)
        if found:
            return found.group(1)
    raise BuildFailed("ombrisk: no version: neither %s nor %s is there" % (header, info))


def _run(command, what):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise BuildFailed("ombrisk: %s failed:\n%s\n%s\nThe package builds the Ombrisk library with CMake and a C++17 "
                          "compiler; on Debian: %s" % (what, " ".join(command), done.stdout[-4000:], DEBIAN_BUILD))


def build_library(build_temp, destination):
    """Configures the source tree's CMake project for the library alone, builds
    its target ombrisk and copies the library to destination."""
    missing = [tool for tool in ("cmake",) if shutil.which(tool) is None]
    generator = "Ninja" if shutil.which("ninja") else "Unix Makefiles" if shutil.which("make") else None
    if generator is None:
        missing.append("make (or ninja-build)")
    compiler = os.environ.get("CXX", "c++")
    if shutil.which(compiler.split()[0]) is None:
        missing.append("a C++17 compiler (g++)")
    if missing:
        raise BuildFailed("ombrisk: building the Ombrisk library needs %s, which this machine lacks; on Debian: %s"
                          % (", ".join(missing), DEBIAN_BUILD))
    tree = os.path.join(build_temp, "ombrisk-library")
    cache = os.path.join(tree, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            if "CMAKE_GENERATOR:INTERNAL=%s\n" % generator not in f.read():
                shutil.rmtree(tree)  # made with another generator: start again
    _run(["cmake", "-S", REPO, "-B", tree, "-G", generator, "-DCMAKE_BUILD_TYPE=Release",
          "-DOMBRISK_BUILD_TESTS=OFF", "-DOMBRISK_BUILD_CLI=OFF", "-DOMBRISK_BUILD_BENCH=OFF"],
         "configuring the library")
    _run(["cmake", "--build", tree, "--target", "ombrisk", "--parallel", str(min(os.cpu_count() or 1, 6))],
         "building the library")
    # Wherever the project puts it: the one real file of the target's name.
    pattern = "**/Ombrisk.dll" if os.name == "nt" else "**/libombrisk.so*"
    built = [p for p in glob.glob(os.path.join(tree, pattern), recursive=True)
             if os.path.isfile(p) and not os.path.islink(p)]
    if len(built) != 1:
        raise BuildFailed("ombrisk: expected one built library in %s, found %s" % (tree, built or "none"))
    os.makedirs(destination, exist_ok=True)
    shutil.copyfile(built[0], os.path.join(destination, LIBRARY))


class BuildWithLibrary(build_ext):
    def run(self):
        if not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
            raise BuildFailed("ombrisk: the C extension needs Python's headers (Python.h); on Debian: "
                              "apt-get install python3-dev")
        if os.path.isfile(os.path.join(REPO, "CMakeLists.txt")) and os.path.isfile(
                os.path.join(REPO, "include", "ombrisk.h")):
            package = os.path.join(HERE, "src", "ombrisk") if self.inplace else os.path.join(self.build_lib, "ombrisk")
            build_library(self.build_temp, os.path.join(package, "lib"))
        else:
            print("ombrisk: no Ombrisk source tree around %s: the package will load an installed library "
                  "(cmake --install) or OMBRISK_LIBRARY" % HERE)
        super().run()


# Bit-exact conversions: no fused multiply-adds, and SSE2 rather than x87's
# extended precision on 32-bit x86.
args = []
if os.name != "nt":
    args = ["-O3", "-ffp-contract=off", "-fno-fast-math"]
    if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
        args += ["-msse2", "-mfpmath=sse"]

if __name__ == "__main__":  # setuptools runs it so; the tests import it
    setup(
        version=version(),
        ext_modules=[Extension("ombrisk._fast", ["src/ombrisk/_fast.c"], extra_compile_args=args)],
        cmdclass={"build_ext": BuildWithLibrary},
    )
