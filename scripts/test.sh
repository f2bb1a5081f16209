#!/usr/bin/env bash
# Every test: builds what is needed (installing missing packages) and runs it.
# The native suite runs last, so its ctest summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/build-win32.sh   # the .gau, inspected by the win32_module_inspection test
tests/release/check-release.sh  # the package, and the modules built again elsewhere: the same bytes
# The real .gau run beside the .so, no skip: the 32-bit talvor-panel and tests
# (build/linux32) load it with their own PE32 loader under qemu-i386.
scripts/build-linux32.sh
scripts/gau-parity.sh --no-build  # every scenario, the gauge tests, the panel picture: .gau against .so
scripts/wine-compare.sh --no-build  # the scenarios natively and under Wine, traces compared
scripts/sanitize.sh      # ASan+UBSan build (clang) of the module, emulator, tests and fuzzers; the suite under it
scripts/fuzz.sh 45       # each fuzzer for 45 s from its seed corpus in fuzz/corpus/
scripts/deps.sh browser  # Chromium and npm for the previewer's browser tests
tests/browser/run.sh build/native
ctest --test-dir build/native --output-on-failure
