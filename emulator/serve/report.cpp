/*
 * Provides the checksums and the archive that the downloaded report is built from: a table-driven
 * CRC-32, a SHA-256 digest in hex, and a zip writer that stores entries uncompressed. StoredZip
 * calls Crc32 once per entry and writes each local header and its data in order into one buffer,
 * while building the central directory in a second buffer. It then appends that directory and the
 * end record that points back to it. Nothing is kept between calls except Crc32's table, which is
 * built on the first call.
 */
#include "emulator/serve/report.h"

#include <array>
#include <stdexcept>

namespace talvor {

// Reflected CRC-32 as zip entries carry it. The table is built once and then used one byte at a
// time; an empty input gives 0, since the initial and final inversions cancel.
uint32_t Crc32(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Copies the input, pads it, runs the compression over each 64-byte block and returns 64 lowercase
// hex characters.
std::string Sha256Hex(const std::string& bytes) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
      0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
      0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
      0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
      0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
      0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = bytes;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // Padding example: 3 bytes get 0x80 at offset 3, zeros up to 56 and the bit length 24 in 8
  // big-endian bytes, making one block. A 56-byte input needs two blocks (128 bytes).
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back('\0');
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (size_t at = 0; at < m.size(); at += 64) {
    uint32_t w[64];
    // Each block's first 16 words are read big-endian, as the standard requires.
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<unsigned char>(m[at + 4 * i + b]);
    }
    // Expands the 16 words to the 64-word schedule used by the rounds.
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Eight words of eight hex digits each, most significant nibble first.
  for (uint32_t v : h)
    for (int i = 28; i >= 0; i -= 4) out.push_back(kHex[(v >> i) & 15]);
  return out;
}

namespace {

// Zip fields are little-endian, so the low byte goes first.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// Builds a stored zip in memory; it throws invalid_argument rather than writing fields that would
// overflow.
std::string StoredZip(const std::vector<ZipEntry>& entries) {
  constexpr uint64_t kLimit = 0xFFFFFFFFull;
  // The entry counts in the end record are 16-bit.
  if (entries.size() > 0xFFFF) throw std::invalid_argument("a zip holds at most 65535 entries");
  // 1980-01-01 00:00, the format's earliest: the archive's bytes depend on
  // its contents alone.
  constexpr uint32_t kDate = (0 << 9) | (1 << 5) | 1, kTime = 0;
  std::string out, central;
  for (const ZipEntry& e : entries) {
    if (e.name.empty() || e.name.size() > 0xFFFF) throw std::invalid_argument("a zip entry's name must be 1 to 65535 bytes");
    // Sizes and offsets are 32-bit fields. 30 is the fixed local header size (4 + 5×2 + 3×4 +
    // 2×2), and checking before appending keeps every offset representable.
    if (e.data.size() >= kLimit || out.size() + e.data.size() + e.name.size() + 30 >= kLimit)
      throw std::invalid_argument("a report beyond 4 GiB cannot be a plain zip");
    const uint32_t crc = Crc32(e.data);
    // Taken before the header is written, so the central entry points at that header.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // Stored data means the compressed and uncompressed sizes are equal, so the same value fills
    // both fields.
    const uint32_t size = static_cast<uint32_t>(e.data.size());
    // Local header: version 1.0, no flags, stored.
    Put32(out, 0x04034b50), Put16(out, 10), Put16(out, 0), Put16(out, 0), Put16(out, kTime), Put16(out, kDate);
    Put32(out, crc), Put32(out, size), Put32(out, size), Put16(out, static_cast<uint32_t>(e.name.size())), Put16(out, 0);
    out += e.name;
    out += e.data;
    // Central directory entry.
    Put32(central, 0x02014b50), Put16(central, 10), Put16(central, 10), Put16(central, 0), Put16(central, 0);
    Put16(central, kTime), Put16(central, kDate), Put32(central, crc), Put32(central, size), Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put16(central, 0), Put32(central, 0), Put32(central, offset);
    central += e.name;
  }
  // The central directory's offset and the total size must also fit in 32 bits.
  if (out.size() + central.size() >= kLimit) throw std::invalid_argument("a report beyond 4 GiB cannot be a plain zip");
  const uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  // End record: disk numbers 0, the entry count for this disk and in total, the directory's size
  // and offset, and an empty comment.
  Put32(out, 0x06054b50), Put16(out, 0), Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size())), Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size())), Put32(out, central_at), Put16(out, 0);
  return out;
}

}  // namespace talvor
