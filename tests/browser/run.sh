#!/usr/bin/env bash
# The previewer's browser tests: installs the npm packages (npm ci, from the
# committed lock file), starts `talvor-panel serve` on a free port and runs
# node's test runner against it in headless Chromium. With --bench it runs
# the previewer's benchmark (preview_latency.mjs) instead: on the native
# module, then on build/win32/jovTalvor.gau (its worker under qemu-i386) when
# that and the 32-bit build are there, the two sets of figures side by side.
# Usage: tests/browser/run.sh [--bench] [BUILD_DIR] [PANEL]
set -euo pipefail
bench=""
if [ "${1:-}" = "--bench" ]; then bench=1; shift; fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/native}"
[ -d "$build" ] || { echo "run.sh: no build folder $build" >&2; exit 2; }
build="$(cd "$build" && pwd)"  # the tests run from this folder
panel="$(realpath "${2:-$root/examples/panel.cfg}")"
program="$build/emulator/talvor-panel"
[ -x "$program" ] || { echo "run.sh: no $program; build first" >&2; exit 2; }
command -v chromium >/dev/null || [ -n "${TALVOR_CHROMIUM:-}" ] || { echo "run.sh: no chromium; scripts/deps.sh browser installs it" >&2; exit 2; }

cd "$here"
# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

log="$(mktemp)"
server=""
stop_server() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  server=""
}
results="$(mktemp -d)"
cleanup() { stop_server; rm -rf "$log" "$results"; }
trap cleanup EXIT

# Starts `serve` on the panel with the given extra arguments and sets $url;
# fails (the server's output on stderr) when it stops before saying where.
start_server() {
  : >"$log"
  "$program" serve "$panel" --port 0 "$@" >"$log" 2>&1 &
  server=$!
  url=""
  # A .gau's worker starts under qemu-i386: allow it a while.
  for _ in $(seq 1 1200); do
    url="$(grep -o 'http://[^ ]*/' "$log" | head -n1 || true)"
    [ -n "$url" ] && return 0
    kill -0 "$server" 2>/dev/null || { cat "$log" >&2; server=""; return 1; }
    sleep 0.1
  done
  cat "$log" >&2
  return 1
}

if [ -n "$bench" ]; then
  # The native module, then the Windows one in its worker under qemu-i386,
  # one at a time so that neither takes the other's processor.
  start_server || { echo "run.sh: the server did not start" >&2; exit 1; }
  TALVOR_URL="$url" TALVOR_BENCH_LABEL="jovTalvor.so" TALVOR_BENCH_RESULT="$results/so.json" node preview_latency.mjs
  stop_server
  gau="$root/build/win32/jovTalvor.gau"
  if [ ! -f "$gau" ]; then
    echo "run.sh: the .gau's figures are skipped: no $gau (scripts/build-win32.sh builds it)"
  elif ! start_server --module "$gau" 2>"$results/why"; then
    echo "run.sh: the .gau's figures are skipped: $(cat "$results/why")"
  else
    TALVOR_URL="$url" TALVOR_BENCH_LABEL="jovTalvor.gau" TALVOR_BENCH_BESIDE="$results/so.json" node preview_latency.mjs
  fi
else
  start_server || { echo "run.sh: the server did not start" >&2; exit 1; }
  TALVOR_URL="$url" TALVOR_PROGRAM="$program" node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs
fi
