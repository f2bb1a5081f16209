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


def callers(objdump, module, slot):
    """Addresses of the instructions that call through the import's slot,
    directly or through the one-jump stub the linker made for it."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", module], check=True,
                          capture_output=True, text=True).stdout
    slot_ref = re.compile(r"\*0x0*%x\b" % slot)
    stubs = set()
    function_start = None
    sites = []
    for line in text.splitlines():
        m = re.match(r"^([0-9a-f]+) <[^>]*>:$", line)
        if m:
            function_start = int(m.group(1), 16)
            continue
        m = re.match(r"^\s*([0-9a-f]+):\s+(\w+)\s+(.*)$", line)
        if not m or not slot_ref.search(m.group(3)):
            continue
        if m.group(2) == "jmp" and function_start is not None:
            stubs.add(function_start)
        else:
            sites.append(int(m.group(1), 16))
    if stubs:
        call_to = re.compile(r"\b(call|jmp)\s+([0-9a-f]+) <")
        for line in text.splitlines():
            m = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
            if m:
                c = call_to.search(m.group(2))
                if c and int(c.group(2), 16) in stubs:
                    sites.append(int(m.group(1), 16))
    return sorted(set(sites))


def where(addr2line, module, address):
    """The call's source lines, innermost (the inlined library code) first."""
    out = subprocess.run([addr2line, "-f", "-C", "-i", "-e", module, "0x%x" % address], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    frames = []
    for function, place in zip(out[0::2], out[1::2]):
        frames.append(f"{place} (in {function})")
    return frames


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    module, provided_h, objdump, addr2line = sys.argv[1:]
    allowed = provided(provided_h)
    missing = [(dll, name, slot) for dll, name, slot in imports(module) if (dll.lower(), name) not in allowed]
    if not missing:
        return 0
    for dll, name, slot in missing:
        print(f"check_imports: {module} imports {dll}!{name}, which the emulator's PE32 loader does not provide "
              f"({provided_h}); the module would not load there.", file=sys.stderr)
        sites = callers(objdump, module, slot)
        for site in sites:
            frames = where(addr2line, module, site)
            print(f"  called at 0x{site:x}: " + "\n    inlined into ".join(frames or ["(no line information)"]),
                  file=sys.stderr)
        if not sites:
            print("  (no call found: a data import, or one taken by address)", file=sys.stderr)
    print("check_imports: call something the loader provides instead (a C library function that sets errno, "
          "such as std::lround, imports _errno: round with std::floor and a cast, as the gauges do), or give "
          "the loader an implementation of it", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
