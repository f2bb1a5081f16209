// The checks of the 32-bit Windows module loader, on small images built here:
// what it binds, the load errors that name what it does not handle, and the
// hostile images it refuses before any of their code or tables are used.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/load/pe_image.h"
#include "tests/load/crafted_pe.h"

namespace {

using namespace talvor_test;

// Runs the reader on the bytes under the name "x.gau" and returns the runtime_error's message, or
// an empty string when the image loads, so each check compares against the exact text or against
// "". An exception of any other type is not caught here and fails the test that called it.
std::string LoadError(const std::vector<uint8_t>& file) {
  try {
    talvor::ReadPe32Image(file, "x.gau");
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Three DLLs with four functions in all give four imports, in the order listed. A relocation entry
// keeps its type in the top four bits and its offset in the low twelve, so 0x3100 and 0x3ffc are
// HIGHLOW at offsets 0x100 and 0xffc of the block's page at 0x1000. That gives the fixups 0x1100
// and 0x1ffc, while the zero entry adds none.
TEST(Pe32LoaderTest, BindsTheProvidedImportsAndCollectsTheFixups) {
  Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", {"Sleep", "VirtualProtect"}}, {"winmm.DLL", {"sndPlaySoundA"}}, {"msvcrt.dll", {"_iob"}}};
  crafted.relocations = {0x3100, 0x0000, 0x3ffc};  // HIGHLOW, padding, HIGHLOW at the page's last word
  const talvor::Pe32Image image = talvor::ReadPe32Image(BuildFile(crafted), "x.gau");
  EXPECT_EQ(image.preferred_base, 0x10000000u);
  // The mapped image runs from RVA 0 to the end of its one section, so its size is that section's
  // RVA plus its size.
  EXPECT_EQ(image.image.size(), size_t{kSectionRva + kSectionSize});
  EXPECT_TRUE(image.relocatable);
  EXPECT_EQ(image.highlow_fixups, (std::vector<uint32_t>{0x1100, 0x1ffc}));
  ASSERT_EQ(image.imports.size(), 4u);
  EXPECT_EQ(image.imports[1].dll + "!" + image.imports[1].function, "KERNEL32.dll!VirtualProtect");
  // Functions of one DLL take adjacent four-byte slots of its import address table.
  EXPECT_EQ(image.imports[1].slot_rva, image.imports[0].slot_rva + 4);
  EXPECT_EQ(image.imports[2].function, "sndPlaySoundA");  // DLL names compare without case
  ASSERT_EQ(image.sections.size(), 1u);
  // The section's characteristics come through as the file holds them.
  EXPECT_EQ(image.sections[0].characteristics, 0xc0000040u);
}

TEST(Pe32LoaderTest, WhatItDoesNotHandleIsALoadErrorNamingIt) {
  struct Case {
    const char* what;
    Crafted crafted;
    std::string error;
  };
  // This image is both PE32+ and of another machine, and the expected error is the PE32+ one: the
  // reader reports the optional header's magic before the machine.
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
  // Each case's description is streamed after the check, so a failure says which case it was.
  for (const Case& c : cases) EXPECT_EQ(LoadError(BuildFile(c.crafted)), c.error) << c.what;
}

TEST(Pe32LoaderTest, ACutOrCorruptFileIsAnErrorNeverAReadOutsideIt) {
  Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", {"Sleep"}}};
  crafted.relocations = {0x3100};
  const std::vector<uint8_t> whole = BuildFile(crafted);
  // Two bytes hold no e_lfanew, so the reader stops at the missing signature.
  EXPECT_EQ(LoadError({'M', 'Z'}), "x.gau: not a PE image (no PE signature)");
  // The first 0x300 bytes keep the headers but not the section's raw data, and the error names the
  // section by number and name.
  EXPECT_EQ(LoadError(std::vector<uint8_t>(whole.begin(), whole.begin() + 0x300)),
            "x.gau: section 1 (.data) lies outside the file");
  // Every seventh length from the empty file up to just short of the whole, so the cuts fall at
  // many places within the headers, tables and section; each one must give some error.
  for (size_t n = 0; n < whole.size(); n += 7) {
    // Under the sanitizers a read outside the cut file fails the test.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(LoadError(cut), "") << "cut to " << n << " bytes";
  }
  std::vector<uint8_t> far_names = whole;
  // An OriginalFirstThunk far past the image must be refused with its value named, not followed.
  Put<uint32_t>(far_names, kSectionFileAt, 0x7ffffff0);  // the first descriptor's name table
  EXPECT_EQ(LoadError(far_names), "x.gau: the imports from KERNEL32.dll (OriginalFirstThunk 0x7ffffff0) lie in no section");
}

// The first import descriptor's fields, and the one section's header.
constexpr size_t kDescriptor = kSectionFileAt;
// The section table follows the optional header, whose PE32 form is 0xe0 bytes long; the first
// import descriptor starts at the section's first byte in the file.
constexpr size_t kSectionHeader = kOptional + 0xe0;

// Builds an edit that writes v at file offset at. Both are captured by value, so the edit outlives
// this call inside the case table.
template <typename T>
std::function<void(std::vector<uint8_t>&)> Set(size_t at, T v) {
  return [at, v](std::vector<uint8_t>& b) { Put<T>(b, at, v); };
}

TEST(Pe32LoaderTest, RefusesHostileImagesNamingTheField) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    std::string error;
  };
  // The offsets follow the standard layouts. In the TLS directory, +8 and +12 are AddressOfIndex
  // and AddressOfCallBacks, and in the export directory +24 is NumberOfNames. In an import
  // descriptor, +0 and +16 are OriginalFirstThunk and FirstThunk. In a section header, +12 and +36
  // are its RVA and characteristics. In the optional header, +16 is the entry point and +96 the
  // export directory, with imports 8 bytes on.
  const Case cases[] = {
      // Read or written by the loader itself, where they would fault.
      {"the TLS index in the headers", Set<uint32_t>(FileAt(kTlsRva) + 8, kBase + 0x10),
       "x.gau: the TLS index (AddressOfIndex 0x10000010) lies in no section"},
      {"the TLS callbacks across the section's end", Set<uint32_t>(FileAt(kTlsRva) + 12, kBase + 0x2ffe),
       "x.gau: the TLS callback list runs past the end of its section"},
      {"a TLS callback outside executable code", Set<uint32_t>(FileAt(kTlsRva) + 0x70, kBase + 0x1100),
       "x.gau: the TLS callback 0x10001100 lies in no executable section"},
      {"the tables in a section without access", Set<uint32_t>(kSectionHeader + 36, 0x00000040),
       "x.gau: section 1 (.data): its characteristics 0x40 grant no access (no READ, WRITE or EXECUTE)"},
      {"the export directory in the headers", Set<uint32_t>(kOptional + 96, 0x100),
       "x.gau: the export directory (RVA 0x100) lies in no section"},
      {"NumberOfNames far past the image", Set<uint32_t>(FileAt(kExportRva) + 24, 0xffffffff),
       "x.gau: the export names (AddressOfNames 0x1a50, AddressOfNameOrdinals 0x1a60, NumberOfNames 0xffffffff) "
       "lie in no section"},
      // What Windows refuses, and the module's code would trip over.
      {"a section at RVA 0", Set<uint32_t>(kSectionHeader + 12, 0),
       "x.gau: section 1 (.data): its RVA 0x0 overlaps the headers"},
      {"a section at RVA 1", Set<uint32_t>(kSectionHeader + 12, 1),
       "x.gau: section 1 (.data): its RVA 0x1 is not a multiple of the section alignment 0x1000"},
      {"FirstThunk 0", Set<uint32_t>(kDescriptor + 16, 0),
       "x.gau: the imports from KERNEL32.dll have no import address table (FirstThunk 0)"},
      {"FirstThunk 1", Set<uint32_t>(kDescriptor + 16, 1), "x.gau: the imports from KERNEL32.dll: FirstThunk 0x1 is misaligned"},
      {"FirstThunk in the headers", Set<uint32_t>(kDescriptor + 16, 0x100),
       "x.gau: the import address table of KERNEL32.dll (FirstThunk 0x100) lies in no section"},
      {"the name table moved onto zeros", Set<uint32_t>(kDescriptor, 0x1f00),
       "x.gau: the import name table and address table of KERNEL32.dll differ in length"},
      {"the import directory moved onto zeros", Set<uint32_t>(kOptional + 96 + 8, 0x1f00),
       "x.gau: the import directory (RVA 0x1f00, 0x28 bytes) holds no descriptor"},
      {"an entry point outside code", Set<uint32_t>(kOptional + 16, 0x1100),
       "x.gau: the entry point 0x1100 lies in no executable section"},
      {"no executable image mark", Set<uint16_t>(0x56, 0x2100),
       "x.gau: its file header's characteristics 0x2100 do not mark an executable image"},
      // Work that nothing but the file's size may bound.
      {"65,535 sections", Set<uint16_t>(0x46, 0xffff),
       "x.gau: the section table (65535 sections) runs past the headers (0x200 bytes)"},
  };
  // Each case first loads unedited, so the expected error is known to come from its edit alone;
  // exports and TLS are built in so that the fields the edits reach exist.
  for (const Case& c : cases) {
    Crafted crafted;
    crafted.imports = {{"KERNEL32.dll", {"Sleep"}}};
    crafted.exports = crafted.tls = true;
    EXPECT_EQ(LoadError(BuildFile(crafted)), "") << "unedited, for " << c.what;
    crafted.edit = c.edit;
    EXPECT_EQ(LoadError(BuildFile(crafted)), c.error) << c.what;
  }
}

TEST(Pe32LoaderTest, ImportListsSharingTheirWordsAreRefusedNotWalkedAgain) {
  // Twelve descriptors over one list of 300: read naively, 3,600 imports (a
  // 62 KB file so made once took 889 MB).
  Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", std::vector<std::string>(300, "Sleep")}};
  ASSERT_EQ(LoadError(BuildFile(crafted)), "");
  crafted.edit = [](std::vector<uint8_t>& b) {
    // Copies descriptor 0's twenty bytes over descriptors 1 to 11, so all twelve name the same
    // name table and address table.
    for (size_t d = 1; d < 12; ++d) std::memcpy(b.data() + kDescriptor + 20 * d, b.data() + kDescriptor, 20);
  };
  const std::vector<uint8_t> shared = BuildFile(crafted);
  uint32_t names = 0;
  // The name table's RVA depends on the builder's layout, so it is read back from the edited file
  // to form the expected message.
  std::memcpy(&names, shared.data() + kDescriptor, 4);
  // The second descriptor's tables start where the first's do, and the reader refuses them rather
  // than reading the 300 names again.
  EXPECT_EQ(LoadError(shared),
            "x.gau: the import tables of KERNEL32.dll overlap another DLL's (at RVA " + talvor::Hex(names) + ")");
}

TEST(Pe32LoaderTest, TheExportLookupWalksNoMoreThanTheImageHolds) {
  Crafted crafted;
  crafted.exports = true;
  std::vector<uint8_t> file = BuildFile(crafted);
  const talvor::Pe32Image image = talvor::ReadPe32Image(file, "x.gau");
  // FindPe32Export returns the RVA of the named export, or 0 when none matches.
  const auto find = [&image](const char* name) {
    return talvor::FindPe32Export(image.image.data(), image.image.size(), image.export_rva, image.export_size, name);
  };
  EXPECT_EQ(find("Linkage"), kLinkageRva);
  // Only an exact name matches: a prefix or an extension of an exported name finds nothing.
  EXPECT_EQ(find("Linkag"), 0u);
  EXPECT_EQ(find("LinkageX"), 0u);
  // A count the image cannot hold ends the lookup at once (it was a walk of
  // 2^32 names when none matched).
  std::vector<uint8_t> mapped = image.image;
  // The edit goes to a copy of the mapped image, at the directory's RVA rather than a file offset,
  // since the lookup reads mapped bytes; NumberOfNames sits 24 bytes into the export directory.
  Put<uint32_t>(mapped, kExportRva + 24, 0xffffffff);
  EXPECT_EQ(talvor::FindPe32Export(mapped.data(), mapped.size(), image.export_rva, image.export_size, "ImportTable"), 0u);
}

}  // namespace
