// The checks of the 32-bit Windows module loader, on small images built here:
// what it binds, and the load errors that name what it does not handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/load/pe_image.h"

namespace {

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionFileAt = 0x200;
constexpr uint32_t kSectionSize = 0x2000;
constexpr size_t kOptional = 0x58;

struct Crafted {
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;  // "#N": by ordinal
  std::vector<uint16_t> relocations;  // entries of one block for page 0x1000: type << 12 | offset
  uint16_t magic = 0x10b;
  uint16_t machine = 0x14c;
};

template <typename T>
void Put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// A one-section PE32 DLL file: imports at RVA 0x1000, relocations at 0x1800.
std::vector<uint8_t> BuildFile(const Crafted& crafted) {
  std::vector<uint8_t> b(kSectionFileAt + kSectionSize, 0);
  const auto at = [](uint32_t rva) { return size_t{rva - kSectionRva + kSectionFileAt}; };
  b[0] = 'M';
  b[1] = 'Z';
  Put<uint32_t>(b, 0x3c, 0x40);
  Put<uint32_t>(b, 0x40, 0x4550);
  Put<uint16_t>(b, 0x44, crafted.machine);
  Put<uint16_t>(b, 0x46, 1);       // sections
  Put<uint16_t>(b, 0x54, 0xe0);    // optional header size
  Put<uint16_t>(b, 0x56, 0x2102);  // DLL, 32-bit, executable
  Put<uint16_t>(b, kOptional, crafted.magic);
  Put<uint32_t>(b, kOptional + 28, 0x10000000);  // preferred base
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
  return b;
}

std::string LoadError(const std::vector<uint8_t>& file) {
  try {
    talvor::ReadPe32Image(file, "x.gau");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(Pe32LoaderTest, BindsTheProvidedImportsAndCollectsTheFixups) {
  Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", {"Sleep", "VirtualProtect"}}, {"winmm.DLL", {"sndPlaySoundA"}}, {"msvcrt.dll", {"_iob"}}};
  crafted.relocations = {0x3100, 0x0000, 0x3ffc};  // HIGHLOW, padding, HIGHLOW at the page's last word
  const talvor::Pe32Image image = talvor::ReadPe32Image(BuildFile(crafted), "x.gau");
  EXPECT_EQ(image.preferred_base, 0x10000000u);
  EXPECT_EQ(image.image.size(), size_t{kSectionRva + kSectionSize});
  EXPECT_TRUE(image.relocatable);
  EXPECT_EQ(image.highlow_fixups, (std::vector<uint32_t>{0x1100, 0x1ffc}));
  ASSERT_EQ(image.imports.size(), 4u);
  EXPECT_EQ(image.imports[1].dll + "!" + image.imports[1].function, "KERNEL32.dll!VirtualProtect");
  EXPECT_EQ(image.imports[1].slot_rva, image.imports[0].slot_rva + 4);
  EXPECT_EQ(image.imports[2].function, "sndPlaySoundA");  // DLL names compare without case
  ASSERT_EQ(image.sections.size(), 1u);
  EXPECT_EQ(image.sections[0].characteristics, 0xc0000040u);
}

TEST(Pe32LoaderTest, WhatItDoesNotHandleIsALoadErrorNamingIt) {
  struct Case {
    const char* what;
    Crafted crafted;
    std::string error;
  };
  Crafted pe32plus;
  pe32plus.magic = 0x20b;
  pe32plus.machine = 0x8664;
  Crafted amd64;
  amd64.machine = 0x8664;
  const Case cases[] = {
      {"an import from another DLL", {{{"USER32.dll", {"MessageBoxA"}}}, {}},
       "x.gau: imports USER32.dll!MessageBoxA, which this loader does not provide"},
      {"an unknown import from a known DLL", {{{"KERNEL32.dll", {"Sleep", "CreateFileA"}}}, {}},
       "x.gau: imports KERNEL32.dll!CreateFileA, which this loader does not provide"},
      {"an import by ordinal", {{{"WINMM.dll", {"#7"}}}, {}},
       "x.gau: imports WINMM.dll!#7 by ordinal, which this loader does not resolve"},
      {"a DIR64 relocation", {{}, {0x3100, 0xa104}},
       "x.gau: relocation type 10 at RVA 0x1104, which this loader does not handle (only HIGHLOW, type 3)"},
      {"a PE32+ image", pe32plus, "x.gau: is a PE32+ (64-bit) image, which this loader does not load"},
      {"another machine", amd64, "x.gau: machine 0x8664 is not i386"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadError(BuildFile(c.crafted)), c.error) << c.what;
}

TEST(Pe32LoaderTest, ACutOrCorruptFileIsAnErrorNeverAReadOutsideIt) {
  Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", {"Sleep"}}};
  crafted.relocations = {0x3100};
  const std::vector<uint8_t> whole = BuildFile(crafted);
  EXPECT_EQ(LoadError({'M', 'Z'}), "x.gau: not a PE image (no PE signature)");
  EXPECT_EQ(LoadError(std::vector<uint8_t>(whole.begin(), whole.begin() + 0x300)),
            "x.gau: section 1 lies outside the file");
  for (size_t n = 0; n < whole.size(); n += 7) {
    // Under the sanitizers a read outside the cut file fails the test.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(LoadError(cut), "") << "cut to " << n << " bytes";
  }
  std::vector<uint8_t> far_names = whole;
  Put<uint32_t>(far_names, kSectionFileAt, 0x7ffffff0);  // the first descriptor's name table
  EXPECT_EQ(LoadError(far_names), "x.gau: the imports from KERNEL32.dll run past the end of the image");
}

}  // namespace
