#!/usr/bin/env bash
# The main job: build the module for both targets (jovTalvor.so and
# jovTalvor.gau) and the release package, render the example panel to
# out/panel.png from the .so and to out/panel-gau.png from the .gau and say
# whether the two are identical, then open the live previewer on it and print
# its address.
#
#   scripts/main.sh                 build, render, then serve on 127.0.0.1:8018
#   scripts/main.sh --render-only   build and render; no server (no browser wanted)
#   scripts/main.sh --port N        serve on another port
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
port=8018
while [ $# -gt 0 ]; do
  case "$1" in
    --render-only) serve=0 ;;
    --port) port="${2:?--port takes a number}"; shift ;;
    *) echo "usage: scripts/main.sh [--render-only] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

scripts/build.sh
scripts/build-win32.sh   # build/win32/jovTalvor.gau
# The release package: the zip a panel builder installs, and its checksums.
cmake --build --preset win32 --target package >/dev/null
version=$(sed -n 's/^project(talvor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=build/win32/release/talvor-gauges-$version-win32.zip
mkdir -p out
now=$(date +%H:%M:%S)    # one time of day for both pictures, so that their clocks agree
build/native/emulator/talvor-panel render examples/panel.cfg -o out/panel.png --updates 200 --time "$now"
echo "rendered examples/panel.cfg to out/panel.png"
# The same panel drawn by the real .gau: the 32-bit talvor-panel (build/linux32)
# loads it under qemu-i386, and the two pictures are compared pixel for pixel.
scripts/build-linux32.sh --target talvor-panel
build/native/emulator/talvor-panel render examples/panel.cfg -o out/panel-gau.png --updates 200 --time "$now" \
    --module build/win32/jovTalvor.gau
if python3 scripts/compare-pictures.py out/panel.png out/panel-gau.png --panel examples/panel.cfg >/dev/null; then
  echo "rendered it from jovTalvor.gau to out/panel-gau.png: identical to out/panel.png, pixel for pixel"
else
  echo "rendered it from jovTalvor.gau to out/panel-gau.png: it DIFFERS from out/panel.png (above)"
fi
echo "built build/native/jovTalvor.so (bitmaps in build/native/jovTalvor.bitmaps/) and build/win32/jovTalvor.gau"
echo "packaged $package (checksums in build/win32/release/SHA256SUMS)"
if [ "$serve" -eq 1 ]; then
  exec build/native/emulator/talvor-panel serve examples/panel.cfg --port "$port"
fi
