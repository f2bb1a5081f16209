#!/usr/bin/env bash
# module/check_imports.py on a small DLL that calls std::lround: refused,
# naming msvcrt's _errno and the line of our source that calls lround (through
# the runtime's own lround); the same DLL without the call passes.
# Skipped (77) without the MinGW compiler.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
cxx=i686-w64-mingw32-g++
command -v "$cxx" >/dev/null || { echo "check_imports_test: no $cxx: skipped"; exit 77; }
python=/usr/bin/python3; [ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/talvor-imports.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
check() { "$python" "$src/module/check_imports.py" "$1" "$src/emulator/load/pe32_provided.h" \
            i686-w64-mingw32-objdump i686-w64-mingw32-addr2line; }
build() {  # name, body: a DLL built as the module is (static runtime, folders mapped away)
  printf '#include <cmath>\nextern "C" __declspec(dllexport) long Rounded(double v) {\n  return %s;\n}\n' "$2" >"$1.cpp"
  "$cxx" -O2 -g -ffile-prefix-map="$work/"= -shared -static -static-libgcc -static-libstdc++ -o "$1.dll" "$1.cpp"
}
build bad 'std::lround(v * 3.0)'
build good 'static_cast<long>(v * 3.0)'
if check bad.dll 2>bad.log; then echo "check_imports_test: FAIL: a DLL importing _errno passed" >&2; exit 1; fi
for want in 'imports msvcrt.dll!_errno' 'bad.cpp:3 (in Rounded)'; do
  grep -qF "$want" bad.log || { echo "check_imports_test: FAIL: no '$want' in:" >&2; cat bad.log >&2; exit 1; }
done
check good.dll || { echo "check_imports_test: FAIL: a DLL importing only what the loader provides was refused" >&2; exit 1; }
echo "check_imports_test: ok"
