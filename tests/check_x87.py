#!/usr/bin/python3
"""Fails when the library's own code in a 32-bit Ombrisk.dll uses the x87 unit
(its extended precision and separate state break bit-exactness) or calls
libgcc's 64-bit division helpers (slow, and a sign that 32-bit arithmetic was
meant). Only the control and status instructions that a floating-point guard
may need are allowed.

The DLL keeps its COFF symbol table: every linked object starts with a .file
record naming its source, followed by its section symbols, whose lengths give
the exact span of .text that object contributed. The library's own code is the
spans of objects built from the sources in the given directory; the statically
linked GCC runtime and CRT are everything else and are not looked at.

usage: check_x87.py OBJDUMP SOURCE_DIR DLL
"""
import os
import re
import subprocess
import sys

# Environment and control instructions, not arithmetic.
ALLOWED_X87 = {
    "fnstcw", "fstcw", "fldcw", "fnstsw", "fstsw", "fnclex", "fclex", "fninit", "finit",
    "fnstenv", "fstenv", "fldenv", "fnsave", "fsave", "frstor", "fwait", "fxsave", "fxrstor",
}
DIVISION_HELPERS = ("__divdi3", "__udivdi3", "__moddi3", "__umoddi3", "__divmoddi4", "__udivmoddi4")
HELPER_REF = re.compile(r"<_*(%s)(\+0x[0-9a-f]+)?>" % "|".join(DIVISION_HELPERS))
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "addr32", "notrack", "bnd",
            "cs", "ds", "es", "fs", "gs", "ss"}

# objdump -t lines: [ 60](sec  1)(fl 0x00)(ty   20)(scl   2) (nx 1) 0x000004b0 _Ombrisk
SYMBOL = re.compile(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl [^)]*\)\(ty\s+\w+\)\(scl\s+(\d+)\) \(nx (\d+)\) "
                    r"0x([0-9a-f]+) (.*)$")
SCNLEN = re.compile(r"^AUX scnlen 0x([0-9a-f]+)")
LABEL = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def own_sources(source_dir):
    names = set()
    for _, _, files in os.walk(source_dir):
        names.update(f for f in files if f.endswith((".c", ".cc", ".cpp")))
    return names


def is_own(file_record, sources):
    # The linker may shorten a long name; 12 characters still tell ours apart.
    name = os.path.basename(file_record)
    return any(s == name or (len(name) >= 12 and s.startswith(name)) for s in sources)


def text_section(objdump, dll):
    """The 1-based index that symbols use for .text, and its address."""
    for line in run(objdump, "-h", dll).splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[1] == ".text":
            return int(fields[0]) + 1, int(fields[3], 16)
    sys.exit(f"{dll}: no .text section")


def own_spans(objdump, dll, sources):
    """The .text spans of the library's own objects, the files they came from,
    and the addresses of the global symbols."""
    section, base = text_section(objdump, dll)
    spans, files, globals_ = [], [], {}
    current_own = False
    lines = run(objdump, "-t", dll).splitlines()
    for i, line in enumerate(lines):
        m = SYMBOL.match(line)
        if not m:
            continue
        sec, scl, nx, value, name = int(m[1]), int(m[2]), int(m[3]), int(m[4], 16), m[5]
        if scl == 103:  # .file
            current_own = is_own(name, sources)
            if current_own:
                files.append(name)
        elif sec == section and scl == 2:
            globals_[name] = base + value
        elif current_own and sec == section and scl == 3 and name.startswith(".text") and nx >= 1:
            length = SCNLEN.match(lines[i + 1])
            if length and int(length[1], 16) > 0:
                spans.append((base + value, base + value + int(length[1], 16)))
    return spans, files, globals_


def check(objdump, dll, spans):
    """Offending instructions as (function, what, address, text)."""
    found = []
    count = 0
    for start, stop in spans:
        function = "?"
        out = run(objdump, "-d", "-C", "--no-show-raw-insn", f"--start-address={start:#x}",
                  f"--stop-address={stop:#x}", dll)
        for line in out.splitlines():
            label = LABEL.match(line)
            if label:
                function = label[2]
                continue
            m = INSTRUCTION.match(line)
            if not m:
                continue
            tokens = m[2].split()
            while tokens and tokens[0] in PREFIXES:
                tokens = tokens[1:]
            if not tokens or tokens[0] == "(bad)":
                continue
            count += 1
            mnemonic = tokens[0]
            helper = HELPER_REF.search(m[2])
            if mnemonic.startswith("f") and mnemonic not in ALLOWED_X87:
                found.append((function, f"x87 instruction {mnemonic}", int(m[1], 16), m[2].strip()))
            elif helper:
                found.append((function, f"64-bit division helper {helper[1]}", int(m[1], 16), m[2].strip()))
    return count, found


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    objdump, source_dir, dll = sys.argv[1:]
    sources = own_sources(source_dir)
    spans, files, globals_ = own_spans(objdump, dll, sources)
    # Without the exports inside the spans, the symbols no longer say which code
    # is ours, and a pass would mean nothing.
    for export in ("Ombrisk", "Ombrisk2"):
        address = globals_.get("_" + export, globals_.get(export))
        if address is None or not any(a <= address < b for a, b in spans):
            sys.exit(f"{dll}: cannot find {export} in the code of the library's own objects "
                     f"({', '.join(files) or 'none found'}); was the DLL stripped?")
    count, found = check(objdump, dll, spans)
    if not found:
        print(f"{dll}: {count} instructions from {', '.join(files)}: no x87 arithmetic, "
              "no 64-bit division helpers")
        return 0
    groups = {}
    for function, what, address, text in found:
        groups.setdefault((function, what), []).append((address, text))
    for (function, what), where in groups.items():
        address, text = where[0]
        more = f" (and {len(where) - 1} more)" if len(where) > 1 else ""
        print(f"{dll}: {function}: {what} at {address:#x}: {text}{more}")
    print(f"{len(found)} offending instructions in the library's own code")
    return 1


if __name__ == "__main__":
    sys.exit(main())
