#!/usr/bin/env bash
# The release, end to end: builds the package from the win32 build, unpacks
# it and checks its files, its checksums and its .gau (the build's stripped
# file, byte for byte, with no debug section and no build path); renders its
# panel snippet; checks talvor-panel --version; then builds the modules again
# from a copy of the sources in another folder, without a compiler cache, and
# expects the same bytes for jovTalvor.gau (and its debug file),
# jovTalvor.so and the bitmaps.
#
#   tests/release/check-release.sh [NATIVE_BUILD] [WIN32_BUILD]
#
# Both builds must exist (scripts/build.sh, scripts/build-win32.sh); defaults
# build/native and build/win32. TALVOR_RELEASE_KEEP=1 keeps the scratch folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
native=$(cd "${1:-build/native}" && pwd)
win32=$(cd "${2:-build/win32}" && pwd)

status=0
fail() { echo "check-release: FAIL: $*" >&2; status=1; }
ok() { echo "check-release: ok: $*"; }

version=$(sed -n 's/^project(talvor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "check-release: no project(talvor VERSION ...) in CMakeLists.txt" >&2; exit 1; }
name=talvor-gauges-$version-win32

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talvor-release.XXXXXX")
if [ "${TALVOR_RELEASE_KEEP:-0}" = 1 ]; then
  echo "check-release: scratch folder $scratch kept"
else
  trap 'rm -rf "$scratch"' EXIT
fi

# --- The package, from a clean packaging of the build ----------------------
rm -rf "$win32/release"
cmake --build "$win32" --target package >"$scratch/package.log" 2>&1 || {
  cat "$scratch/package.log" >&2; echo "check-release: packaging failed" >&2; exit 1; }
zip=$win32/release/$name.zip
for f in "$zip" "$win32/release/SHA256SUMS"; do
  [ -f "$f" ] || { echo "check-release: $f was not written" >&2; exit 1; }
done
ok "packaged $zip"

unpacked=$scratch/unpacked
mkdir -p "$unpacked"
cp "$zip" "$win32/release/SHA256SUMS" "$unpacked/"
(cd "$unpacked" && cmake -E tar xf "$name.zip")
files=$(cd "$unpacked" && find "$name" -type f | LC_ALL=C sort)
expected=$(printf '%s\n' "$name/Gauges/jovTalvor.gau" "$name/INSTALL.txt" "$name/LICENSE" \
                         "$name/panel-snippet.cfg" "$name/talvor-panel.exe" | LC_ALL=C sort)
if [ "$files" = "$expected" ]; then ok "file list: $(echo $files)"; else
  fail "the package holds"$'\n'"$files"$'\n'"expected"$'\n'"$expected"; fi

gau=$unpacked/$name/Gauges/jovTalvor.gau
if cmp -s "$gau" "$win32/jovTalvor.gau"; then ok "the packaged .gau is build/win32/jovTalvor.gau byte for byte"
else fail "the packaged .gau differs from $win32/jovTalvor.gau"; fi
for text in INSTALL.txt LICENSE panel-snippet.cfg; do
  cmp -s "$unpacked/$name/$text" "$win32/package-texts/$text" || fail "the packaged $text is not the build's"
done
cmp -s "$unpacked/$name/talvor-panel.exe" "$win32/package-bin/talvor-panel.exe" ||
  fail "the packaged talvor-panel.exe is not the build's"
# It runs on a bare Windows: it needs no DLL but the system's own.
dlls=$(i686-w64-mingw32-objdump -p "$unpacked/$name/talvor-panel.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' |
       LC_ALL=C sort | tr '\n' ' ')
case "$dlls" in
  "kernel32.dll msvcrt.dll ") ok "talvor-panel.exe needs only kernel32.dll msvcrt.dll" ;;
  *) fail "talvor-panel.exe needs the DLLs: $dlls(only Windows' own may be needed)" ;;
esac
# The licence is the repository's text, with Windows line ends.
tr -d '\r' <"$unpacked/$name/LICENSE" | cmp -s - LICENSE || fail "the packaged LICENSE is not ./LICENSE"

if (cd "$unpacked" && sha256sum --quiet -c SHA256SUMS); then
  ok "SHA256SUMS: $(wc -l <"$unpacked/SHA256SUMS") checksums verified"
else fail "SHA256SUMS does not match the package"; fi

# Stripped, linked to its debug file, version resource, bitmaps, exports...
python=/usr/bin/python3; [ -x "$python" ] || python=python3
cp "$win32/jovTalvor.gau.debug" "$unpacked/$name/Gauges/"
if "$python" tests/pe/inspect_gau.py "$gau" "$native/jovTalvor.bitmaps"; then ok "inspect_gau on the packaged .gau"
else fail "inspect_gau on the packaged .gau"; fi
rm "$unpacked/$name/Gauges/jovTalvor.gau.debug"

# No path of any folder the build ran in, in the module or the program.
for shipped in "$gau" "$unpacked/$name/talvor-panel.exe"; do
  for dir in "$src" "$native" "$win32" "$(dirname "$src")" "${TMPDIR:-/tmp}/"; do
    if grep -qaF "$dir" "$shipped"; then fail "the packaged $(basename "$shipped") holds the path $dir"; fi
  done
done

# How many gauges the module holds: the rows of the registry it is built from.
gauges=$(sed -n '/^#define TALVOR_GAUGES(X)/,/^$/p' gauges/registry.h | grep -c '^ *X(' || true)
[ "$gauges" -gt 0 ] || { echo "check-release: no gauge rows in gauges/registry.h" >&2; exit 1; }

# The snippet places every gauge by its exact name, pasted as its text
# says: at the end of a panel with windows 00 to 03, NN the next number (04),
# its title line under [Window Titles]. The window is created (check finds
# nothing that will not appear; a window after a gap would be), and drawn.
snippet=$unpacked/$name/panel-snippet.cfg
title=$(tr -d '\r' <"$snippet" | sed -n 's|^//  *\(WindowNN=.*\)$|\1|p' | head -1)
if ! tr -d '\r' <"$snippet" | grep -q '^\[WindowNN\]$' || [ -z "$title" ]; then
  fail "panel-snippet.cfg has no [WindowNN] and title line WindowNN=... to number as its text says"
fi
{ printf '[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=GPS\r\nWindow02=Radios\r\nWindow03=Trim\r\n'
  printf '%s\r\n\r\n' "${title/NN/04}"
  for i in 0 1 2 3; do printf '[Window0%d]\r\nsize_mm=640,480\r\n\r\n' $i; done
  sed 's/^\[WindowNN\]/[Window04]/' "$snippet"
} >"$scratch/snippet-pasted.cfg"
if "$native/emulator/talvor-panel" check "$scratch/snippet-pasted.cfg" --gauges "$native" >"$scratch/snippet-check.txt"
then ok "panel-snippet.cfg pasted as Window04 after windows 00 to 03: talvor-panel check finds nothing that will not appear"
else fail "talvor-panel check on the pasted snippet:"$'\n'"$(cat "$scratch/snippet-check.txt")"; fi
if "$native/emulator/talvor-panel" render "$scratch/snippet-pasted.cfg" --window 04 --gauges "$native" \
     -o "$scratch/snippet.png" --updates 20 2>"$scratch/snippet-render.txt" &&
   ! grep -q 'never creates it' "$scratch/snippet-render.txt"; then
  n=$(tr -d '\r' <"$snippet" | grep -c '^gauge[0-9][0-9]=jovTalvor!' || true)
  if [ "$n" = "$gauges" ]; then ok "panel-snippet.cfg renders its $n gauges"
  else fail "panel-snippet.cfg has $n gauge lines, the module $gauges gauges"; fi
else fail "panel-snippet.cfg does not render: $(cat "$scratch/snippet-render.txt")"; fi

# So do the lines INSTALL.txt gives, and the width each gives is the
# gauge's default: placed with it and without, the panels are the same.
lines=$(tr -d '\r' <"$unpacked/$name/INSTALL.txt" |
        sed -n 's/^ *\(gauge[0-9][0-9]=jovTalvor![^,]*\), x, y, \([0-9]*\) .*/\1, 0,0,\2/p')
n=$(grep -c '^gauge' <<<"$lines" || true)
for form in given default; do
  { printf '[Window00]\nsize_mm=600,400\n'
    if [ $form = given ]; then echo "$lines"; else sed 's/, 0,0,[0-9]*$/, 0,0/' <<<"$lines"; fi
  } >"$scratch/install-$form.cfg"
  printf 'panel "%s"\ntime 10:00:00 utc-offset 0\nrun 2\nsnapshot "%s"\n' \
         "$scratch/install-$form.cfg" "install-$form.png" >"$scratch/install-$form.scenario"
  "$native/emulator/talvor-panel" run "$scratch/install-$form.scenario" --gauges "$native" \
    --snapshots "$scratch" >/dev/null ||
    fail "INSTALL.txt's gauge lines ($scratch/install-$form.cfg) do not load"
done
if [ "$n" = "$gauges" ] && cmp -s "$scratch/install-given.png" "$scratch/install-default.png"; then
  ok "INSTALL.txt's $n gauge lines load, at the gauges' default widths"
else fail "INSTALL.txt gives $n gauge lines for $gauges gauges, or widths other than the gauges' defaults"; fi
# Every placeholder of the template filled in.
for text in INSTALL.txt panel-snippet.cfg; do
  if left=$(grep -o '@[A-Z_]*@' "$unpacked/$name/$text"); then fail "$text still holds $(echo $left)"; fi
done

# The packaged talvor-panel.exe under Wine, as a builder runs it from the
# unpacked package: `add` on a panel with windows 00 to 05 writes the very
# bytes the native command writes, and `check` then finds nothing that will
# not appear. Wine's loader is a 32-bit program: where the kernel starts none,
# or Wine is not installed, this part is skipped, saying so.
wine_skip() { echo "check-release: SKIPPED: talvor-panel.exe under Wine: $1"; }
if ! command -v wine >/dev/null 2>&1; then
  wine_skip "Wine is not installed (scripts/deps.sh wine installs it)"
elif ! scripts/i386-starts.sh >/dev/null; then
  wine_skip "this machine's kernel starts no 32-bit program (Exec format error)"
else
  export WINEPREFIX=$win32/wineprefix WINEARCH=win32 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    (unset DISPLAY WAYLAND_DISPLAY; wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1; wineserver -w) || true
  fi
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  mkdir -p "$scratch/add-wine" "$scratch/add-native"
  { printf '// Panel f\xfcr die Club-Maschine\r\n[Window Titles]\r\n'
    for i in 0 1 2 3 4 5; do printf 'Window0%d=Window %d\r\n' $i $i; done
    for i in 0 1 2 3 4 5; do
      printf '\r\n[Window0%d]\r\nsize_mm=640,480\r\nvisible=%d\r\ngauge00=other!thing, 10,10,100,100\r\n' $i $((i == 0))
    done
    printf '// end'
  } >"$scratch/add-native/panel.cfg"
  cp "$scratch/add-native/panel.cfg" "$scratch/add-wine/panel.cfg"
  "$native/emulator/talvor-panel" add "$scratch/add-native/panel.cfg" --module "$native/jovTalvor.so" \
    >"$scratch/add-native.txt" 2>&1 || fail "talvor-panel add: $(cat "$scratch/add-native.txt")"
  wine_rc=0
  (cd "$unpacked/$name" && unset DISPLAY WAYLAND_DISPLAY &&
   wine ./talvor-panel.exe add "$(winpath "$scratch/add-wine/panel.cfg")" </dev/null) \
    >"$scratch/add-wine.txt" 2>&1 || wine_rc=$?
  if [ "$wine_rc" != 0 ]; then fail "talvor-panel.exe add under Wine (exit $wine_rc): $(cat "$scratch/add-wine.txt")"
  elif cmp -s "$scratch/add-wine/panel.cfg" "$scratch/add-native/panel.cfg"; then
    ok "talvor-panel.exe add under Wine writes the native command's panel.cfg byte for byte ($(grep -c '=jovTalvor!' "$scratch/add-wine.txt") gauge lines)"
  else fail "talvor-panel.exe add under Wine wrote another panel.cfg than the native command (see $scratch/add-wine)"; fi
  # The other module the panel names is not here: a note, as on a machine without it.
  if (cd "$unpacked/$name" && unset DISPLAY WAYLAND_DISPLAY &&
      wine ./talvor-panel.exe check "$(winpath "$scratch/add-wine/panel.cfg")" \
        --module "$(winpath "$unpacked/$name/Gauges/jovTalvor.gau")" </dev/null) >"$scratch/check-wine.txt" 2>&1 &&
     ! grep -q 'will not appear:' "$scratch/check-wine.txt"; then
    ok "talvor-panel.exe check under Wine: $(tail -1 "$scratch/check-wine.txt" | tr -d '\r')"
  else fail "talvor-panel.exe check under Wine: $(cat "$scratch/check-wine.txt")"; fi
  wineserver -k 2>/dev/null || true
fi

# --version: the version, and the commit of this checkout.
got=$("$native/emulator/talvor-panel" --version)
want="talvor-panel $version (commit "
if commit=$(git -C "$src" rev-parse --short=12 HEAD 2>/dev/null); then want+=$commit; fi
case "$got" in
  "$want"*) ok "$got" ;;
  *) fail "talvor-panel --version printed '$got'; expected it to start '$want' (is it built from this checkout?)" ;;
esac

# --- A second build of the same sources, elsewhere --------------------------
# The sources as they are in this checkout (committed or not), at a path of
# another length; only the module targets and the bitmaps they need.
copy=$scratch/second/source-tree
mkdir -p "$copy"
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  git -C "$src" ls-files -z --cached --others --exclude-standard |
    tar -C "$src" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -
else
  tar -C "$src" --exclude=./build --exclude=./out --exclude=./node_modules -cf - . | tar -C "$copy" -xf -
fi
start=$(date +%s)
(
  cd "$copy"
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
  cmake --preset native -DTALVOR_BUILD_TESTS=OFF -DTALVOR_BUILD_BENCH=OFF
  cmake --build --preset native --target jovTalvor talvor-bitmaps
  cmake --preset win32
  cmake --build --preset win32 --target jovTalvor
) >"$scratch/second-build.log" 2>&1 || {
  tail -30 "$scratch/second-build.log" >&2; echo "check-release: the second build failed" >&2; exit 1; }
ok "second build in $copy: $(( $(date +%s) - start )) s"

same() {  # label, first, second
  if cmp -s "$2" "$3"; then ok "$1: the same bytes ($(stat -c %s "$2") bytes)"
  else fail "$1 differs between $2 and $3"; fi
}
same jovTalvor.gau "$win32/jovTalvor.gau" "$copy/build/win32/jovTalvor.gau"
same jovTalvor.gau.debug "$win32/jovTalvor.gau.debug" "$copy/build/win32/jovTalvor.gau.debug"
same jovTalvor.so "$native/jovTalvor.so" "$copy/build/native/jovTalvor.so"
if diff -rq "$native/jovTalvor.bitmaps" "$copy/build/native/jovTalvor.bitmaps" >/dev/null; then
  ok "bitmaps: the same $(ls "$native/jovTalvor.bitmaps" | wc -l) files"
else fail "the bitmaps differ between the two builds"; fi

if [ "$status" -ne 0 ]; then
  echo "check-release: FAILED (a build with a compiler cache or other settings than the presets' can differ;" \
       "build both folders afresh without a cache launcher)" >&2
  exit 1
fi
echo "check-release: the release of $version is whole and reproducible"
