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
import bisect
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
SYMBOL = re.compile(r"^\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl [^)]*\)\(ty\s+(\w+)\)\(scl\s+(\d+)\) \(nx (\d+)\) "
                    r"0x([0-9a-f]+) (.*)$")
SCNLEN = re.compile(r"^AUX scnlen 0x([0-9a-f]+)")
LABEL = re.compile(r"^([0-9a-f]+) <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
TARGET = re.compile(r"^([0-9a-f]+)$")  # call 6288a840 <__divmoddi4>: the address, then the name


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
    """The 1-based index that symbols use for .text, its address and its end."""
    for line in run(objdump, "-h", dll).splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[1] == ".text":
            address = int(fields[3], 16)
            return int(fields[0]) + 1, address, address + int(fields[2], 16)
    sys.exit(f"{dll}: no .text section")


def read_symbols(objdump, dll, sources):
    """The .text spans of the library's own objects, the files they came from,
    the addresses of the global symbols, and where every function starts (with
    the end of .text last)."""
    section, base, end = text_section(objdump, dll)
    spans, files, globals_, starts = [], [], {}, {end}
    current_own = False
    lines = run(objdump, "-t", dll).splitlines()
    for i, line in enumerate(lines):
        m = SYMBOL.match(line)
        if not m:
            continue
        sec, ty, scl, nx, value, name = int(m[1]), m[2], int(m[3]), int(m[4]), int(m[5], 16), m[6]
        if scl == 103:  # .file
            current_own = is_own(name, sources)
            if current_own:
                files.append(name)
            continue
        if sec != section:
            continue
        if ty == "20":
            starts.add(base + value)
        if scl == 2:
            globals_[name] = base + value
        elif current_own and scl == 3 and name.startswith(".text") and nx >= 1:
            length = SCNLEN.match(lines[i + 1])
            if length and int(length[1], 16) > 0:
                spans.append((base + value, base + value + int(length[1], 16)))
    return spans, files, globals_, sorted(starts)


def disassemble(objdump, dll, start, stop):
    """(function, address, mnemonic, text, direct target or None) per instruction."""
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
        target = TARGET.match(tokens[1]) if len(tokens) > 1 and tokens[0].startswith(("call", "j")) else None
        yield function, int(m[1], 16), tokens[0], m[2].strip(), int(target[1], 16) if target else None


def is_x87(mnemonic):
    return mnemonic.startswith("f") and mnemonic not in ALLOWED_X87


def check(objdump, dll, spans, starts):
    """The number of own instructions read, and the faults as (function, what,
    address, text). Runtime code that the library's code calls or jumps to is
    followed too: x87 arithmetic there is the library's as well."""
    found = []
    count = 0
    callers = {}  # runtime function start: the library function that reaches it
    for start, stop in spans:
        for function, address, mnemonic, text, target in disassemble(objdump, dll, start, stop):
            count += 1
            helper = HELPER_REF.search(text)
            if is_x87(mnemonic):
                found.append((function, f"x87 instruction {mnemonic}", address, text))
            elif helper:
                found.append((function, f"64-bit division helper {helper[1]}", address, text))
            elif target is not None and not any(a <= target < b for a, b in spans):
                callers.setdefault(target, function)
    seen = set()
    work = list(callers.items())
    while work:
        target, caller = work.pop()
        i = bisect.bisect_right(starts, target) - 1
        if i < 0 or i + 1 >= len(starts) or starts[i] in seen:
            continue
        seen.add(starts[i])
        for function, address, mnemonic, text, next_target in disassemble(objdump, dll, starts[i], starts[i + 1]):
            if is_x87(mnemonic):
                found.append((caller, f"reaches {function}, which uses x87 instruction {mnemonic}", address, text))
            elif next_target is not None and not any(a <= next_target < b for a, b in spans):
                work.append((next_target, caller))
    return count, len(seen), found


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    objdump, source_dir, dll = sys.argv[1:]
    sources = own_sources(source_dir)
    spans, files, globals_, starts = read_symbols(objdump, dll, sources)
    # Without the exports inside the spans, the symbols no longer say which code
    # is ours, and a pass would mean nothing.
    for export in ("Ombrisk", "Ombrisk2"):
        address = globals_.get("_" + export, globals_.get(export))
        if address is None or not any(a <= address < b for a, b in spans):
            sys.exit(f"{dll}: cannot find {export} in the code of the library's own objects "
                     f"({', '.join(files) or 'none found'}); was the DLL stripped?")
    count, reached, found = check(objdump, dll, spans, starts)
    if not found:
        print(f"{dll}: {count} instructions from {', '.join(files)}, and {reached} runtime functions "
              "they reach: no x87 arithmetic, no 64-bit division helpers")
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
