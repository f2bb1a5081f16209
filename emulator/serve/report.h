// A bug report in one file: a zip of stored (uncompressed) entries, and the
// checksums that name the module it was made with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvor {

uint32_t Crc32(const std::string& bytes);
// Lower-case hex.
std::string Sha256Hex(const std::string& bytes);

struct ZipEntry {
  std::string name;  // with '/' between folders
  std::string data;
};

// A zip archive of the entries, stored without compression. Throws
// std::invalid_argument for an archive beyond the plain format's limits
// (4 GiB, 65535 entries, names of 64 KiB).
std::string StoredZip(const std::vector<ZipEntry>& entries);

}  // namespace talvor
