#!/usr/bin/env bash
# Builds the 32-bit Linux talvor-panel and test suite (preset linux32, in
# build/linux32), which load the real jovTalvor.gau themselves and run under
# qemu-i386, and the .gau they load (scripts/build-win32.sh), installing what
# is missing. Extra arguments go to the build (e.g. --target talvor-panel).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh native win32 linux32
scripts/build-win32.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 "$@"
