#!/usr/bin/env bash
# Runs every fuzzer of build/sanitize for a bounded time from its seed corpus
# in fuzz/corpus/<target>/ (read only: what a run finds goes to
# build/sanitize/fuzz-work/), with fuzz/<target>.dict where there is one, and
# prints how many inputs each one ran. pe_fuzz also starts from the built
# build/win32/jovTalvor.gau, when there is one.
# Usage: scripts/fuzz.sh [SECONDS_EACH] [TARGET...]   (default 60 s, every target)
# A finding stops the script with the fuzzer's report; the input that caused
# it is kept in build/sanitize/fuzz-artifacts/.
# With TALVOR_FUZZ_BUILD=DIR, runs the fuzzers already built in DIR/fuzz
# (with DIR/jovTalvor.so) alike instead of building, so that two trees'
# figures can be taken side by side; its findings and logs go to DIR too.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(module_fuzz bmp_fuzz panel_fuzz scenario_fuzz serve_fuzz pe_fuzz)

source fuzz/sanitizer.env
# Every thrown exception makes ASan sweep the whole fake stack (the frames it
# keeps to catch a use after return) at the next call, and its size follows
# the 8 MB main stack: most of a reader's time on bad input. The smallest
# fake stack (64 KB a frame size) holds far more frames than the fuzzers
# nest; the check stays on.
export ASAN_OPTIONS="$ASAN_OPTIONS:max_uar_stack_size_log=16"
out="${TALVOR_FUZZ_BUILD:-}"
if [ -z "$out" ]; then
  scripts/deps.sh native fuzz
  [ -f build/sanitize/CMakeCache.txt ] || cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --target talvor-fuzzers
  out=build/sanitize
else
  export TALVOR_MODULE="$out/jovTalvor.so"
fi

mkdir -p "$out/fuzz-artifacts"
summary=()
for target in "${targets[@]}"; do
  binary="$out/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz.sh: $target was not built (no previewer in this build?); skipped" >&2
    summary+=("$target: not built")
    continue
  fi
  work="$out/fuzz-work/$target"
  mkdir -p "$work"
  log="$out/fuzz-artifacts/$target.log"
  options=()
  [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
  if [ "$target" = pe_fuzz ] && [ -f build/win32/jovTalvor.gau ]; then
    cp build/win32/jovTalvor.gau "$work/jovTalvor.gau"
  fi
  echo "fuzz.sh: $target for ${seconds}s"
  if ! "$binary" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=512 -malloc_limit_mb=512 \
        -print_final_stats=1 -artifact_prefix="$out/fuzz-artifacts/$target-" "${options[@]}" \
        "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $target found a fault; the input is in $out/fuzz-artifacts/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  summary+=("$target: ${runs:-?} inputs in ${seconds}s (${rate:-?} execs a second), no finding")
done
printf 'fuzz.sh: %s\n' "${summary[@]}"
