/*
 * Path and name helpers built on the standard library and POSIX stat.
 */
#include "emulator/files/files.h"

#include <sys/stat.h>

#include <cctype>

namespace talvor {

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  // Example: "a/b/c" gives "a/b", and "/x" gives an empty string rather than "/".
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower away from negative values, which are undefined for it.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace talvor
