#!/usr/bin/env bash
# Whether this machine's kernel starts a 32-bit Linux program. Wine's loader
# for 32-bit programs is one: a kernel without IA-32 emulation
# (ia32_emulation=off) cannot start it at all. A 93-byte i386 program that
# only exits tells, before Wine is installed.
# Usage: scripts/i386-starts.sh   (exit 0 when it started; else 1, with what
# the kernel said, e.g. "... Exec format error", on stdout)
set -uo pipefail
probe=$(mktemp)
trap 'rm -f "$probe"' EXIT
python3 - "$probe" <<'PY'
import struct, sys
code = bytes.fromhex("b801000000" "31db" "cd80")  # exit(0) through int 0x80
base, entry = 0x08048000, 0x08048000 + 52 + 32
size = 52 + 32 + len(code)
elf = (b"\x7fELF\x01\x01\x01" + bytes(9)
       + struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, entry, 52, 0, 0, 52, 32, 1, 0, 0, 0)
       + struct.pack("<8I", 1, 0, base, base, size, size, 5, 0x1000) + code)
open(sys.argv[1], "wb").write(elf)
PY
chmod +x "$probe"
if why=$("$probe" 2>&1); then exit 0; fi
echo "${why:-the i386 program did not run}"
exit 1
