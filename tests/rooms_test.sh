#!/usr/bin/env bash
# scripts/rooms.sh on a small tree with one include of each wrong kind (and
# right ones beside them: relative, same room, system, generated): every
# wrong one is named by file and line, nothing else is, the graph counts the
# rest, and the run fails.
set -uo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

"$src/scripts/rooms.sh" "$src/tests/fixtures/rooms" >"$out" 2>"$err"
rc=$?
status=0
[ "$rc" -eq 1 ] || { echo "rooms_test: exit $rc, expected 1" >&2; status=1; }

diff -u - "$out" <<'END' || status=1
rooms, lowest first: host < files < pictures, load < panel < aircraft < script < serve < main.cpp
host      -> nothing
files     -> nothing
pictures  -> host (1), load (1)
load      -> files (1)
panel     -> host (1), files (1), pictures (1), serve (1)
aircraft  -> nothing
script    -> nothing
serve     -> panel (2)
main.cpp  -> panel (1), serve (1)
END
diff -u - "$err" <<'END' || status=1
emulator/extra/thing.h:1: emulator/extra/thing.h lies in emulator/extra/, a room the order does not name (scripts/rooms.sh lists them)
emulator/files/files.h:3: files includes gauges/clock/clock_layout.h: the emulator knows the module only through host/
emulator/main.cpp:3: main.cpp includes emulator/extra/thing.h, in a room the order does not name
emulator/panel/session.h:5: panel includes emulator/serve/serve.h from serve, a higher room
emulator/panel/session.h:6: panel includes module/module.h: the emulator knows the module only through host/
emulator/pictures/bmp.h:3: pictures includes emulator/load/module_loader.h from load, a room beside it: neither may include the other
rooms.sh: 6 include(s) against the order of the rooms
END
exit $status
