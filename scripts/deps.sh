#!/usr/bin/env bash
# Installs the Debian packages a target needs, only those that are missing.
# Usage: scripts/deps.sh [native] [win32] [linux32] [wine] [browser] [fuzz] [pefile]
#
# Prints one line a step (what it installs and for what); the package
# manager's own output goes to build/deps.log, whose last lines are shown when
# a step fails. Nothing is printed when nothing is missing. Runs unattended
# (CI: root, no terminal): no question is asked.
set -euo pipefail

groups=() packages=()
declare -A why=() group_of=()
want() {  # want GROUP PACKAGE...: the packages GROUP needs, each counted once
  local group=$1 pkg
  shift
  for pkg in "$@"; do
    [ -n "${group_of[$pkg]:-}" ] && continue
    group_of[$pkg]=$group
    packages+=("$pkg")
  done
}
for group in "${@:-native}"; do
  case "$group" in
    native)  why[$group]="the native build, its tests and benchmarks"
             want "$group" build-essential cmake ninja-build pkg-config libcairo2-dev zlib1g-dev fonts-dejavu-core \
                  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libcpp-httplib-dev \
                  nlohmann-json3-dev python3 valgrind ;;
    win32)   why[$group]="the Windows module (MinGW-w64 i686) and its inspection"
             want "$group" g++-mingw-w64-i686 binutils-mingw-w64-i686 python3-pefile ;;
    # The 32-bit Linux build that loads jovTalvor.gau, run through qemu-i386:
    # i386 multiarch (dpkg --add-architecture i386 below) for what it links.
    linux32) why[$group]="the 32-bit Linux build that runs jovTalvor.gau under qemu-i386"
             want "$group" g++-multilib qemu-user libcairo2-dev:i386 zlib1g-dev:i386 libgtest-dev:i386 libgmock-dev:i386 \
                  libcpp-httplib-dev:i386 ;;
    wine)    why[$group]="running the scenarios under Wine"
             want "$group" wine wine32:i386 ;;
    browser) why[$group]="the previewer's browser tests"
             want "$group" chromium
             command -v npm >/dev/null 2>&1 || want "$group" nodejs npm ;;
    fuzz)    why[$group]="the sanitizer build and the fuzzers (clang)"
             want "$group" clang libclang-rt-14-dev ;;
    pefile)  why[$group]="reading the Windows module's headers (tests/pe/inspect_gau.py)"
             want "$group" python3-pefile ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
  groups+=("$group")
done

# The missing packages of each group, in the order asked for.
declare -A missing=()
any=0
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' && continue
  missing[${group_of[$pkg]}]+=" $pkg"
  any=1
done
[ "$any" -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "deps.sh: missing:${missing[*]}; run this as root, or install sudo" >&2
    exit 1
  }
  sudo=(sudo)
  # Asked here, on the terminal, rather than hidden in a step's log.
  sudo -n true 2>/dev/null || sudo -v
fi
# sudo drops the environment, so the front end is set on the command itself.
as_root=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive)

log_dir="$(cd "$(dirname "$0")/.." && pwd)/build"
mkdir -p "$log_dir" 2>/dev/null && : >"$log_dir/deps.log" 2>/dev/null || log_dir=$(mktemp -d)
log="$log_dir/deps.log"
: >"$log"

# step WHAT COMMAND...: one line saying what, the command's output to the log.
step() {
  local what=$1 rc=0
  shift
  echo "deps.sh: $what"
  echo "==> $what: $*" >>"$log"
  "$@" >>"$log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "deps.sh: that failed (exit $rc); the package manager's output is in $log, which ends:" >&2
    tail -n 15 "$log" | sed 's/^/  /' >&2
    exit "$rc"
  fi
}

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture, for the 32-bit packages" "${as_root[@]}" dpkg --add-architecture i386
fi
# Another install may hold the package lock (a second script, unattended
# upgrades): wait for it rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
step "updating the package lists" "${as_root[@]}" "${apt[@]}" update
for group in "${groups[@]}"; do
  [ -n "${missing[$group]:-}" ] || continue
  read -r -a pkgs <<<"${missing[$group]}"
  step "installing ${pkgs[*]}, for ${why[$group]}" \
    "${as_root[@]}" "${apt[@]}" install -y --no-install-recommends "${pkgs[@]}"
  missing[$group]=""  # a group named twice installs once
done
