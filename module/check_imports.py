#!/usr/bin/env python3
"""Refuses a Windows module that imports what our PE32 loader does not provide.

    check_imports.py MODULE.gau PROVIDED.h OBJDUMP ADDR2LINE

Run by the Windows build on the linked module, before it is stripped. The
native build, the tests and the .gau's inspection all pass for a module that
imports, say, msvcrt!_errno (std::lround pulls it in); only running it under
the emulator's own loader would refuse it. This says so at build time, naming
each function and the source lines that call it. PROVIDED.h is the loader's
list, one X("DLL", function) a line.
"""
import re
import subprocess
import sys


def provided(path):
    names = set()
    with open(path, encoding="utf-8") as f:
        for dll, fn in re.findall(r'X\("([^"]+)",\s*(\w+)\)', f.read()):
            names.add((dll.lower(), fn))
    if not names:
        sys.exit(f"check_imports: {path}: no X(\"DLL\", function) lines")
    return names


def imports(path):
    import pefile
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    out = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace")
        for imp in entry.imports:
            name = imp.name.decode("ascii", "replace") if imp.name else f"#{imp.ordinal}"
            out.append((dll, name, imp.address))
    return out


class Disassembly:
    """Each instruction of the module with the start of the function it lies in."""

    def __init__(self, objdump, module):
        text = subprocess.run([objdump, "-d", "--no-show-raw-insn", module], check=True,
                              capture_output=True, text=True).stdout
        self.instructions = []  # (address, function start, mnemonic, operands)
        start = None
        for line in text.splitlines():
            m = re.match(r"^([0-9a-f]+) <[^>]*>:$", line)
            if m:
                start = int(m.group(1), 16)
                continue
            m = re.match(r"^\s*([0-9a-f]+):\s+(\w+)\s*(.*)$", line)
            if m and start is not None:
                self.instructions.append((int(m.group(1), 16), start, m.group(2), m.group(3)))

    def through_slot(self, slot):
        """Instructions that call or jump through an import's slot."""
        ref = re.compile(r"\*0x0*%x\b" % slot)
        return [i for i in self.instructions if ref.search(i[3])]

    def calls_to(self, function):
        """Instructions that call or jump to a function's start."""
        return [i for i in self.instructions
                if i[2] in ("call", "jmp") and re.match(r"0*%x\b" % function, i[3])]


def where(addr2line, module, address):
    """The call's source lines, innermost (inlined library code) first."""
    out = subprocess.run([addr2line, "-f", "-C", "-i", "-e", module, "0x%x" % address], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    return [f"{place} (in {function})" for function, place in zip(out[0::2], out[1::2])]


def is_library(frames):
    """Whether a call lies in the toolchain's runtime rather than our sources."""
    place = frames[0] if frames else ""
    # Our sources are named from the source root (the build maps the folders
    # away); the runtime's by absolute paths, or without line information.
    return place.startswith("/") or "include/c++" in place or place.startswith("??") or ":? " in place


def sources_calls(disassembly, addr2line, module, slot):
    """The calls in our sources that lead to the import: a call in the C
    runtime (lround calling _errno) is followed up to the calls of that
    function, a few levels at most."""
    found, seen = [], set()
    todo = [(i, 0) for i in disassembly.through_slot(slot)]
    while todo:
        (address, start, mnemonic, _), depth = todo.pop()
        if address in seen:
            continue
        seen.add(address)
        frames = where(addr2line, module, address)
        # A jump through the slot is the linker's stub for the import.
        if (mnemonic == "jmp" or is_library(frames)) and depth < 4:
            callers = disassembly.calls_to(start)
            if callers:
                todo += [(c, depth + 1) for c in callers]
                continue
        found.append((address, frames))
    return sorted(found)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    module, provided_h, objdump, addr2line = sys.argv[1:]
    allowed = provided(provided_h)
    missing = [(dll, name, slot) for dll, name, slot in imports(module) if (dll.lower(), name) not in allowed]
    if not missing:
        return 0
    disassembly = Disassembly(objdump, module)
    for dll, name, slot in missing:
        print(f"check_imports: {module} imports {dll}!{name}, which the emulator's PE32 loader does not provide "
              f"({provided_h}); the module would not load there.", file=sys.stderr)
        sites = sources_calls(disassembly, addr2line, module, slot)
        for site, frames in sites:
            print(f"  called at 0x{site:x}: " + "\n    inlined into ".join(frames or ["(no line information)"]),
                  file=sys.stderr)
        if not sites:
            print("  (no call found: a data import, or one taken by address)", file=sys.stderr)
    print("check_imports: call something the loader provides instead (a C library function that sets errno, "
          "such as std::lround, imports _errno: convert with host/convert.h as the gauges do), or give "
          "the loader an implementation of it", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
