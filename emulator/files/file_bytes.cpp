#include "emulator/files/file_bytes.h"

#include <sys/stat.h>

#include <cstdio>

namespace talvor {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  struct stat st {};
  const bool sized = ::fstat(fileno(in), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
  // One byte more than the size: a single read reaches the end. A file that
  // grows meanwhile is read on to its end.
  out.resize(sized ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16);
  size_t have = 0;
  for (;;) {
    have += std::fread(out.data() + have, 1, out.size() - have, in);
    if (have < out.size()) break;
    out.resize(out.size() * 2);
  }
  out.resize(have);
  const bool ok = std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

}  // namespace talvor
