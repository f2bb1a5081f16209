// A small PE32 DLL built in code for the loader's tests: one read-write
// section holding whatever a test asks for (imports, relocations, exports, a
// TLS directory), then any edit of the finished file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace talvor_test {

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionFileAt = 0x200;
constexpr uint32_t kSectionSize = 0x2000;
constexpr size_t kOptional = 0x58;

struct Crafted {
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;  // "#N": by ordinal
  std::vector<uint16_t> relocations;  // entries of one block for page 0x1000: type << 12 | offset
  uint16_t magic = 0x10b;
  uint16_t machine = 0x14c;
  bool exports = false;  // "Linkage" at RVA 0x1a80
  bool tls = false;      // a TLS directory at RVA 0x1c00, its index at 0x1c60
  std::function<void(std::vector<uint8_t>&)> edit = nullptr;  // applied to the finished file
};

constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kExportRva = 0x1a00, kLinkageRva = 0x1a80, kTlsRva = 0x1c00;
// The file offset of an RVA in the one section.
inline size_t FileAt(uint32_t rva) { return size_t{rva - kSectionRva + kSectionFileAt}; }

template <typename T>
inline void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// A one-section PE32 DLL file: imports at RVA 0x1000, relocations at 0x1800.
inline std::vector<uint8_t> BuildFile(const Crafted& crafted) {
  std::vector<uint8_t> b(kSectionFileAt + kSectionSize, 0);
  const auto at = FileAt;
  b[0] = 'M';
  b[1] = 'Z';
  Put<uint32_t>(b, 0x3c, 0x40);
  Put<uint32_t>(b, 0x40, 0x4550);
  Put<uint16_t>(b, 0x44, crafted.machine);
  Put<uint16_t>(b, 0x46, 1);       // sections
  Put<uint16_t>(b, 0x54, 0xe0);    // optional header size
  Put<uint16_t>(b, 0x56, 0x2102);  // DLL, 32-bit, executable
  Put<uint16_t>(b, kOptional, crafted.magic);
  Put<uint32_t>(b, kOptional + 28, kBase);       // preferred base
  Put<uint32_t>(b, kOptional + 32, 0x1000);      // section alignment
  Put<uint32_t>(b, kOptional + 36, 0x200);       // file alignment
  Put<uint32_t>(b, kOptional + 56, kSectionRva + kSectionSize);
  Put<uint32_t>(b, kOptional + 60, kSectionFileAt);
  Put<uint32_t>(b, kOptional + 92, 16);
  const size_t section = kOptional + 0xe0;
  std::memcpy(b.data() + section, ".data", 5);
  Put<uint32_t>(b, section + 8, kSectionSize);
  Put<uint32_t>(b, section + 12, kSectionRva);
  Put<uint32_t>(b, section + 16, kSectionSize);
  Put<uint32_t>(b, section + 20, kSectionFileAt);
  Put<uint32_t>(b, section + 36, 0xc0000040);

  if (!crafted.imports.empty()) {
    Put<uint32_t>(b, kOptional + 96 + 8 * 1, kSectionRva);
    Put<uint32_t>(b, kOptional + 100 + 8 * 1, 20 * static_cast<uint32_t>(crafted.imports.size() + 1));
  }
  uint32_t free_rva = kSectionRva + 0x100;
  for (size_t d = 0; d < crafted.imports.size(); ++d) {
    const auto& [dll, functions] = crafted.imports[d];
    const uint32_t name = free_rva;
    std::memcpy(b.data() + at(name), dll.c_str(), dll.size() + 1);
    const uint32_t names = (name + static_cast<uint32_t>(dll.size()) + 4) & ~3u;
    const uint32_t slots = names + 4 * static_cast<uint32_t>(functions.size() + 1);
    free_rva = slots + 4 * static_cast<uint32_t>(functions.size() + 1);
    for (size_t f = 0; f < functions.size(); ++f) {
      uint32_t entry = 0;
      if (functions[f][0] == '#') {
        entry = 0x80000000u | static_cast<uint32_t>(std::stoul(functions[f].substr(1)));
      } else {
        entry = free_rva;
        std::memcpy(b.data() + at(free_rva) + 2, functions[f].c_str(), functions[f].size() + 1);
        free_rva = (free_rva + 2 + static_cast<uint32_t>(functions[f].size()) + 2) & ~1u;
      }
      Put<uint32_t>(b, at(names) + 4 * f, entry);
      Put<uint32_t>(b, at(slots) + 4 * f, entry);
    }
    const size_t desc = at(kSectionRva) + 20 * d;
    Put<uint32_t>(b, desc, names);
    Put<uint32_t>(b, desc + 12, name);
    Put<uint32_t>(b, desc + 16, slots);
  }
  if (!crafted.relocations.empty()) {
    const uint32_t block = kSectionRva + 0x800;
    const uint32_t size = 8 + 2 * static_cast<uint32_t>(crafted.relocations.size());
    Put<uint32_t>(b, kOptional + 96 + 8 * 5, block);
    Put<uint32_t>(b, kOptional + 100 + 8 * 5, size);
    Put<uint32_t>(b, at(block), kSectionRva);
    Put<uint32_t>(b, at(block) + 4, size);
    for (size_t i = 0; i < crafted.relocations.size(); ++i) Put<uint16_t>(b, at(block) + 8 + 2 * i, crafted.relocations[i]);
  }
  if (crafted.exports) {
    Put<uint32_t>(b, kOptional + 96, kExportRva);
    Put<uint32_t>(b, kOptional + 100, 0x80);
    Put<uint32_t>(b, at(kExportRva) + 20, 1);  // functions
    Put<uint32_t>(b, at(kExportRva) + 24, 1);  // names
    Put<uint32_t>(b, at(kExportRva) + 28, kExportRva + 0x40);
    Put<uint32_t>(b, at(kExportRva) + 32, kExportRva + 0x50);
    Put<uint32_t>(b, at(kExportRva) + 36, kExportRva + 0x60);
    Put<uint32_t>(b, at(kExportRva + 0x40), kLinkageRva);
    Put<uint32_t>(b, at(kExportRva + 0x50), kExportRva + 0x70);
    std::memcpy(b.data() + at(kExportRva + 0x70), "Linkage", 8);
  }
  if (crafted.tls) {
    Put<uint32_t>(b, kOptional + 96 + 8 * 9, kTlsRva);
    Put<uint32_t>(b, kOptional + 100 + 8 * 9, 24);
    Put<uint32_t>(b, at(kTlsRva), kBase + kTlsRva + 0x40);      // the template's start
    Put<uint32_t>(b, at(kTlsRva) + 4, kBase + kTlsRva + 0x48);  // and end
    Put<uint32_t>(b, at(kTlsRva) + 8, kBase + kTlsRva + 0x60);  // AddressOfIndex
    Put<uint32_t>(b, at(kTlsRva) + 12, kBase + kTlsRva + 0x70); // AddressOfCallBacks: an empty list
  }
  if (crafted.edit) crafted.edit(b);
  return b;
}

}  // namespace talvor_test
