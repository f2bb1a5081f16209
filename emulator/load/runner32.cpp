/*
 * Finds the 32-bit talvor-panel and qemu-i386, taking each from its environment variable when that
 * is set and otherwise from the build-time path or a search of PATH. The program is checked first
 * and the lookup stops there if it is missing, so `missing` describes one thing at a time; on
 * Windows it is set at once.
 */
#include "emulator/load/runner32.h"

#include <algorithm>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace talvor {
namespace {

#if !defined(_WIN32)
// True only for a regular file the process may execute; a directory named like the program is
// rejected.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to "/usr/bin:/bin".
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // Using <= tries the entry after a trailing colon: for "/a:", the entries are "/a" and then ""
  // (read as ".").
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    // An empty entry, as in "/a::/b", means the current directory.
    const std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}
#endif

}  // namespace

Runner32 FindRunner32() {
  Runner32 r;
#if defined(_WIN32)
  r.missing = ", which this system does not offer";
#else
  const char* env_program = std::getenv("TALVOR_PANEL32");
#ifdef TALVOR_LINUX32_PANEL
  // An empty $TALVOR_PANEL32 falls back to the built path; without that path it leaves the program
  // empty, which is reported below.
  r.program = env_program != nullptr && *env_program != '\0' ? env_program : TALVOR_LINUX32_PANEL;
#else
  r.program = env_program != nullptr ? env_program : "";
#endif
  if (r.program.empty() || !IsExecutable(r.program)) {
    r.missing = ", and it is not built" + (r.program.empty() ? std::string() : " (no " + r.program + ")") +
                ": build it with scripts/build-linux32.sh (or: cmake --preset linux32 && "
                "cmake --build --preset linux32 --target talvor-panel), or name it in $TALVOR_PANEL32";
    return r;
  }
  const char* env_qemu = std::getenv("TALVOR_QEMU_I386");
  // An empty $TALVOR_QEMU_I386 counts as unset, so the PATH is searched.
  r.qemu = env_qemu != nullptr && *env_qemu != '\0' ? env_qemu : OnPath("qemu-i386");
  if (r.qemu.empty() || !IsExecutable(r.qemu)) {
    r.missing = ", which is not installed: install Debian's qemu-user (scripts/deps.sh linux32 does), or name it in "
                "$TALVOR_QEMU_I386";
  }
#endif
  return r;
}

}  // namespace talvor
