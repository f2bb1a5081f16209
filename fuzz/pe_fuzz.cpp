// The PE32 reader on any bytes. A malformed image must end in the reader's own
// error; an image it accepts must keep its promises (sections in order inside
// the image, every table and slot the loader writes inside a section), and the
// export, resource and import lookups must stay inside the image they are given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/load/pe_image.h"
#include "emulator/load/pe_imports.h"

namespace {

[[noreturn]] void Broken(const char* what, uint32_t value) {
  std::fprintf(stderr, "pe_fuzz: %s (0x%x)\n", what, value);
  std::abort();
}

bool InSection(const talvor::Pe32Image& image, uint64_t rva, uint64_t n) {
  for (const talvor::Pe32Section& s : image.sections) {
    if (rva >= s.rva && rva - s.rva < s.size && n <= s.size - (rva - s.rva)) return true;
  }
  return false;
}

void Check(const talvor::Pe32Image& image) {
  const size_t size = image.image.size();
  uint64_t end = 0;
  for (const talvor::Pe32Section& s : image.sections) {
    if (s.rva < end || uint64_t{s.rva} + s.size > size) Broken("a section out of order or outside the image", s.rva);
    end = uint64_t{s.rva} + s.size;
  }
  for (const talvor::Pe32Import& imp : image.imports) {
    if (!InSection(image, imp.slot_rva, 4)) Broken("an import slot outside the sections", imp.slot_rva);
  }
  for (uint32_t rva : image.highlow_fixups) {
    if (uint64_t{rva} + 4 > size) Broken("a fixup outside the image", rva);
  }
  if (image.tls_rva != 0) {
    if (!InSection(image, image.tls.index_rva, 4)) Broken("the TLS index outside the sections", image.tls.index_rva);
    if (image.tls.data_size != 0 && !InSection(image, image.tls.data_rva, image.tls.data_size)) {
      Broken("the TLS template outside the sections", image.tls.data_rva);
    }
    for (uint32_t rva : image.tls.callbacks) {
      if (!InSection(image, rva, 1)) Broken("a TLS callback outside the sections", rva);
    }
  }
  if (image.entry_rva != 0 && !InSection(image, image.entry_rva, 1)) Broken("the entry point outside", image.entry_rva);
  for (const char* name : {"Linkage", "ImportTable"}) {
    const uint32_t rva = talvor::FindPe32Export(image.image.data(), size, image.export_rva, image.export_size, name);
    if (rva >= size && rva != 0) Broken("an export outside the image", rva);
  }
  uint32_t rva = 0, n = 0;
  if (talvor::FindPe32Resource(image.image.data(), size, image.resource_rva, 2, 0x1100, 0x409, rva, n) &&
      uint64_t{rva} + n > size) {
    Broken("a resource outside the image", rva);
  }
  for (size_t slot : talvor::FindImportSlots(image.image.data(), size, "WINMM.dll", "sndPlaySoundA")) {
    if (slot + 4 > size) Broken("a sound import slot outside the image", static_cast<uint32_t>(slot));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  try {
    Check(talvor::ReadPe32Image(file, "fuzz.gau"));
  } catch (const std::runtime_error&) {
  }
  // The import walk takes laid-out images, and must not trust them either.
  talvor::FindImportSlots(data, size, "WINMM.dll", "sndPlaySoundA");
  return 0;
}
