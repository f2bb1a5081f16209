#!/usr/bin/env bash
# Runs the real jovTalvor.gau beside jovTalvor.so and fails on any difference:
#   1. every examples/*.scenario through both modules, the traces compared
#      update by update (events, sounds, every element value: exactly equal);
#   2. the gauges' behaviour tests, in the 32-bit test suite, against the .gau
#      (the native suite runs them against the .so);
#   3. examples/panel.cfg drawn from each module, compared pixel for pixel;
#   4. the PE32 loader on mutants of a crafted image (every header and
#      directory field set to boundary values), each loaded in a child
#      process: a load error or a clean load, never a signal or a hang.
# The .gau runs in the 32-bit build (build/linux32, preset linux32) under
# qemu-i386, loaded by talvor-panel's own PE32 loader: not Windows, and not
# the simulator. The .gau's scenarios go through the ordinary 64-bit command
# line, which hands them to that build.
#
# Usage: scripts/gau-parity.sh [--no-build]
#   --no-build  use the builds as they are (scripts/test.sh has just built them)
# Outputs: build/linux32/parity/{so,gau}/<scenario>.{jsonl,log}, {so,gau}/panel.png
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
case "${1:-}" in
  --no-build) build=0 ;;
  "") ;;
  *) echo "usage: scripts/gau-parity.sh [--no-build]" >&2; exit 2 ;;
esac
if [ "$build" = 1 ]; then
  scripts/build.sh
  scripts/build-linux32.sh
fi

native=build/native/emulator/talvor-panel
gau=build/win32/jovTalvor.gau
tests32=build/linux32/tests/talvor_tests
for f in "$native" "$gau" build/linux32/emulator/talvor-panel "$tests32"; do
  [ -f "$f" ] || { echo "gau-parity: $f is missing (run without --no-build)" >&2; exit 1; }
done
out=build/linux32/parity
rm -rf "$out"
mkdir -p "$out/so" "$out/gau"
sounds=build/native/emulator/Sound  # one folder for both, so that "found" agrees
failed=()

# 1. Scenarios.
start=$SECONDS
scenarios=(examples/*.scenario)
for s in "${scenarios[@]}"; do
  name=$(basename "$s" .scenario)
  so_rc=0
  "$native" run "$s" --no-snapshots --trace-values --trace "$out/so/$name.jsonl" --sound-dir "$sounds" \
      >"$out/so/$name.log" 2>&1 || so_rc=$?
  gau_rc=0
  "$native" run "$s" --no-snapshots --trace-values --trace "$out/gau/$name.jsonl" --sound-dir "$sounds" \
      --module "$gau" --gauges "$(dirname "$gau")" >"$out/gau/$name.log" 2>&1 || gau_rc=$?
  if [ "$so_rc" != "$gau_rc" ]; then
    echo "gau-parity: scenario $name: exit code $so_rc with jovTalvor.so, $gau_rc with jovTalvor.gau" >&2
    sed 's/^/  .so:  /' "$out/so/$name.log" >&2
    sed 's/^/  .gau: /' "$out/gau/$name.log" >&2
    failed+=("scenario $name")
  elif [ ! -f "$out/so/$name.jsonl" ] || [ ! -f "$out/gau/$name.jsonl" ]; then
    echo "gau-parity: scenario $name: no trace written (exit code $so_rc)" >&2
    failed+=("scenario $name")
  elif ! python3 scripts/compare-traces.py --exact "$out/so/$name.jsonl" "$out/gau/$name.jsonl" \
        --label "scenario $name"; then
    failed+=("scenario $name")
  fi
done
scenario_time=$((SECONDS - start))

# 2. The gauges' behaviour tests against the .gau: every test of their files.
start=$SECONDS
gauge_tests=(tests/gauges/*_test.cpp)
[ -f "${gauge_tests[0]}" ] || { echo "gau-parity: no gauge tests in tests/gauges/" >&2; exit 1; }
filter=$(sed -n 's/^TEST\(_F\|_P\)\?(\([A-Za-z0-9_]*\),.*/\2.*/p' "${gauge_tests[@]}" | sort -u | paste -sd: -)
[ -n "$filter" ] || { echo "gau-parity: no tests found in ${gauge_tests[*]}" >&2; exit 1; }
tests_rc=0
TALVOR_MODULE="$PWD/$gau" qemu-i386 "$tests32" --gtest_filter="$filter" >"$out/gau/gauge-tests.log" 2>&1 ||
  tests_rc=$?
if [ "$tests_rc" != 0 ]; then
  # Each failed test, and what its first failures say.
  { grep -A6 'Failure$' "$out/gau/gauge-tests.log" || true; } | head -n 40 >&2
  { grep '^\[  FAILED  \] [A-Za-z]' "$out/gau/gauge-tests.log" || true; } >&2
  if ! grep -q '^\[==========\] .* ran\.' "$out/gau/gauge-tests.log"; then
    echo "gau-parity: the gauge tests stopped (exit code $tests_rc) in $(grep '^\[ RUN' "$out/gau/gauge-tests.log" |
      tail -n 1 | sed 's/^\[ RUN *\] //'); its last lines:" >&2
    tail -n 5 "$out/gau/gauge-tests.log" | sed 's/^/  /' >&2
  fi
  failed+=("gauge tests against the .gau (log: $out/gau/gauge-tests.log)")
fi
echo "gau-parity: gauge tests against the .gau: $(grep -E '^\[  (PASSED|FAILED) *\] [0-9]+ tests?' \
  "$out/gau/gauge-tests.log" | paste -sd' ' - || true)"
test_time=$((SECONDS - start))

# 3. The example panel drawn from each module, at a fixed time of day.
start=$SECONDS
render=(render examples/panel.cfg --updates 200 --time 10:00:00)
"$native" "${render[@]}" -o "$out/so/panel.png"
render_rc=0
"$native" "${render[@]}" -o "$out/gau/panel.png" --module "$gau" 2>"$out/gau/render.log" || render_rc=$?
if [ "$render_rc" != 0 ]; then
  echo "gau-parity: examples/panel.cfg: drawing it from the .gau failed (exit code $render_rc):" >&2
  sed 's/^/  /' "$out/gau/render.log" >&2
  failed+=("examples/panel.cfg picture")
elif ! python3 scripts/compare-pictures.py "$out/so/panel.png" "$out/gau/panel.png" --panel examples/panel.cfg \
      --label "examples/panel.cfg"; then
  failed+=("examples/panel.cfg picture")
fi
render_time=$((SECONDS - start))

# 4. The loader on mutated images.
start=$SECONDS
mutants_rc=0
# The sweep of the .gau's own mutants (Pe32Mutants.TheBuiltModule*) still
# meets faults of the module's code on content it was handed (a .bss filled
# from the file, made read-only): run by hand until those are told apart.
TALVOR_WIN32_MODULE="$PWD/$gau" qemu-i386 "$tests32" --gtest_filter='Pe32Mutants.ACrafted*' >"$out/gau/mutants.log" 2>&1 ||
  mutants_rc=$?
grep -E '^(crafted image|jovTalvor.gau): [0-9]+ mutants' "$out/gau/mutants.log" | sed 's/^/gau-parity: mutants of the /' || true
if [ "$mutants_rc" != 0 ]; then
  { grep -A4 'Failure$' "$out/gau/mutants.log" || true; } | head -n 40 >&2
  failed+=("the loader on mutated images (log: $out/gau/mutants.log)")
fi
mutants_time=$((SECONDS - start))

echo "gau-parity: wall clock: ${#scenarios[@]} scenarios ${scenario_time} s, gauge tests ${test_time} s, render ${render_time} s, mutants ${mutants_time} s"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'gau-parity: jovTalvor.gau differs from jovTalvor.so: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "gau-parity: jovTalvor.gau and jovTalvor.so agree: ${#scenarios[@]} scenarios, the gauge tests, the panel picture; the loader survives every mutant of the crafted image"
