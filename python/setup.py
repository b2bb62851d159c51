"""The C extension (ombrisk._fast) and the record of the source tree the
package was built from, where it looks for the native build's library."""
import os
import platform

from setuptools import Extension, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


class BuildPyWithSource(build_py):
    def run(self):
        super().run()
        is_repo = os.path.isfile(os.path.join(REPO, "include", "ombrisk.h"))
        target = os.path.join(self.build_lib, "ombrisk", "_build_info.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write("# Written when the package was built.\n")
            f.write("SOURCE_TREE = %r\n" % (REPO if is_repo else None))


# Bit-exact conversions: no fused multiply-adds, and SSE2 rather than x87's
# extended precision on 32-bit x86.
args = []
if os.name != "nt":
    args = ["-O3", "-ffp-contract=off", "-fno-fast-math"]
    if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
        args += ["-msse2", "-mfpmath=sse"]

setup(
    ext_modules=[Extension("ombrisk._fast", ["src/ombrisk/_fast.c"], extra_compile_args=args)],
    cmdclass={"build_py": BuildPyWithSource},
)
