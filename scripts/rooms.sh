#!/usr/bin/env bash
# The include graph between the emulator's rooms, and its direction checked.
#
#   scripts/rooms.sh [ROOT]    ROOT: the source tree (default: this checkout)
#
# Rooms, lowest first: host < files < pictures, load < panel < aircraft <
# script < serve < main.cpp. A room includes only itself and rooms below it;
# the emulator never includes gauges/ or module/ (it knows the module only
# through the binary interface, host/). Prints each room with the rooms it
# includes (include lines counted), then every include against the order as
# FILE:LINE, and exits 1 if there is one. Headers outside the tree (system,
# libraries, generated) are not rooms and are not counted.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"
[ -d emulator ] || { echo "rooms.sh: no emulator/ folder in $root" >&2; exit 2; }

order=(host files pictures load panel aircraft script serve main.cpp)
declare -A rank=([host]=0 [files]=1 [pictures]=2 [load]=2 [panel]=3 [aircraft]=4 [script]=5 [serve]=6
                 [main.cpp]=7)

# Sets room to the room a path from the root lies in: host, a folder of
# emulator/, main.cpp, "outside" for gauges/ and module/, or nothing.
# (No subshells: the loop below runs once an include.)
room_of() {
  case "$1" in
    host/*) room=host ;;
    emulator/main.cpp) room=main.cpp ;;
    emulator/*/*) room="${1#emulator/}"; room="${room%%/*}" ;;
    gauges/* | module/*) room=outside ;;
    *) room="" ;;
  esac
}

declare -A count=()
faults=()
while IFS= read -r -d '' file; do
  room_of "$file"
  [ -n "${rank[$room]+x}" ] ||
    faults+=("$file:1: $file lies in emulator/$room/, a room the order does not name (scripts/rooms.sh lists them)")
done < <(find host emulator -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

include_re='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">]'
# FILE:LINE:TEXT for every quoted or bracketed include.
while IFS= read -r hit; do
  [[ "$hit" =~ $include_re ]] || continue
  file="${BASH_REMATCH[1]}" line="${BASH_REMATCH[2]}" target="${BASH_REMATCH[3]}"
  room_of "$file"; from="$room"
  [ -n "${rank[$from]+x}" ] || continue  # named above
  # A path from the root, or one beside the including file.
  if [ ! -e "$target" ] && [ -e "${file%/*}/$target" ]; then
    target=$(realpath -m --relative-to=. "${file%/*}/$target")
  fi
  room_of "$target"; to="$room"
  [ -n "$to" ] || continue
  if [ "$to" = outside ]; then
    faults+=("$file:$line: $from includes $target: the emulator knows the module only through host/")
    continue
  fi
  if [ -z "${rank[$to]+x}" ]; then
    faults+=("$file:$line: $from includes $target, in a room the order does not name")
    continue
  fi
  [ "$to" = "$from" ] && continue
  count["$from $to"]=$(( ${count["$from $to"]:-0} + 1 ))
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    faults+=("$file:$line: $from includes $target from $to, a higher room")
  elif [ "${rank[$to]}" -eq "${rank[$from]}" ]; then
    faults+=("$file:$line: $from includes $target from $to, a room beside it: neither may include the other")
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' --include='*.h' --include='*.cpp' host emulator |
         LC_ALL=C sort -t: -k1,1 -k2,2n)

echo "rooms, lowest first: host < files < pictures, load < panel < aircraft < script < serve < main.cpp"
for from in "${order[@]}"; do
  edges=()
  for to in "${order[@]}"; do
    [ -n "${count["$from $to"]:-}" ] && edges+=("$to (${count["$from $to"]})")
  done
  printf '%-9s -> %s\n' "$from" "$(IFS=,; echo "${edges[*]:-nothing}" | sed 's/,/, /g')"
done
if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}" >&2
  echo "rooms.sh: ${#faults[@]} include(s) against the order of the rooms" >&2
  exit 1
fi
