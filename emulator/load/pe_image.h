// A 32-bit Windows module (PE32) read from its bytes: headers, sections, the
// imports, relocations and TLS the loader must apply, and lookups of exports
// and resources in the laid-out image. Plain byte parsing that compiles
// everywhere, so that its checks are tested (and fuzzed) on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/files/text.h"  // Hex: messages name fields by their values

namespace talvor {

struct Pe32Import {
  std::string dll;
  std::string function;
  uint32_t slot_rva = 0;  // the import address table entry
};

struct Pe32Section {
  uint32_t rva = 0;
  uint32_t size = 0;  // in memory, rounded up to the section alignment
  uint32_t characteristics = 0;
};

// The module's TLS directory, its addresses turned into RVAs.
struct Pe32Tls {
  uint32_t data_rva = 0, data_size = 0;  // the template of each thread's block
  uint32_t zero_fill = 0;                // zeroed bytes after the template
  uint32_t index_rva = 0;                // where the loader writes the module's TLS index
  std::vector<uint32_t> callbacks;       // RVAs of the TLS callbacks, in order
};

struct Pe32Image {
  std::vector<uint8_t> image;  // SizeOfImage bytes: headers and sections at their RVAs
  uint32_t preferred_base = 0;
  uint32_t section_alignment = 0;
  uint32_t entry_rva = 0;  // 0: no entry point
  uint32_t headers_size = 0;
  bool relocatable = false;
  std::vector<Pe32Section> sections;  // in ascending order of RVA, none overlapping
  std::vector<Pe32Import> imports;
  std::vector<uint32_t> highlow_fixups;  // RVAs of the 32-bit words a move adds its distance to
  uint32_t tls_rva = 0;                  // the TLS directory, 0 when none
  Pe32Tls tls;
  uint32_t export_rva = 0, export_size = 0;
  uint32_t resource_rva = 0, resource_size = 0;
};

// Reads and checks a 32-bit Windows module. Throws std::runtime_error starting
// with `path` and naming what this loader does not handle: a PE32+ image, a
// machine other than i386, an import it does not provide
// ("x.gau: imports USER32.dll!MessageBoxA, which this loader does not provide"),
// an import by ordinal, a relocation type other than HIGHLOW; and naming the
// field of a header, section or table that lies outside the file or the
// image, overlaps another, is misaligned, or that Windows would refuse. The
// work done is bounded by the file's size.
Pe32Image ReadPe32Image(const std::vector<uint8_t>& file, const std::string& path);

// The RVA and size of a resource of the mapped image (type, id, language all
// by number); false when the image has none. Bounds-checked against the image.
bool FindPe32Resource(const uint8_t* image, size_t image_size, uint32_t resource_rva, uint32_t type, uint32_t id,
                      uint32_t language, uint32_t& rva, uint32_t& size);

// The RVA of an export by name, 0 when there is none (or it is forwarded).
// Bounds-checked against the image; the work is bounded by its size.
uint32_t FindPe32Export(const uint8_t* image, size_t image_size, uint32_t export_rva, uint32_t export_size,
                        const char* name);

}  // namespace talvor
