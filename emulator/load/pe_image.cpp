#include "emulator/load/pe_image.h"

#include "emulator/files/byte_range.h"
#include "emulator/files/files.h"
#include "emulator/load/win_import_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace talvor {

namespace {

bool IsProvidedImport(const std::string& dll, const std::string& function) {
  struct Name {
    const char* dll;
    const char* function;
  };
#define TALVOR_PE32_NAME(dll, fn) {dll, #fn},
  static const Name kProvided[] = {TALVOR_PE32_IMPORTS(TALVOR_PE32_NAME)};
#undef TALVOR_PE32_NAME
  for (const Name& n : kProvided) {
    if (Lower(dll) == Lower(n.dll) && function == n.function) return true;
  }
  return false;
}

constexpr uint32_t kMaxPe32ImageSize = 256u << 20;  // far above any gauge module
constexpr size_t kMaxName = 512;                     // a DLL or function name longer is malformed

}  // namespace

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

Pe32Image ReadPe32Image(const std::vector<uint8_t>& file, const std::string& path) {
  const auto fail = [&path](const std::string& why) { return std::runtime_error(path + ": " + why); };
  const ByteRange f(file.data(), file.size());
  uint16_t mz = 0;
  uint32_t nt = 0, signature = 0;
  if (!f.Read(0, mz) || mz != 0x5a4d) throw fail("not a Windows module (no MZ header)");
  if (!f.Read(0x3c, nt) || !f.Read(nt, signature) || signature != 0x4550) {
    throw fail("not a PE image (no PE signature)");
  }
  uint16_t machine = 0, section_count = 0, optional_size = 0, characteristics = 0, magic = 0;
  const uint64_t optional = uint64_t{nt} + 24;
  if (!f.Read(nt + 4, machine) || !f.Read(nt + 6, section_count) || !f.Read(nt + 20, optional_size) ||
      !f.Read(nt + 22, characteristics) || !f.Read(optional, magic)) {
    throw fail("the PE header runs past the end of the file");
  }
  if (magic == 0x20b) throw fail("is a PE32+ (64-bit) image, which this loader does not load");
  if (magic != 0x10b) throw fail("optional header magic " + Hex32(magic) + " is not PE32");
  if (machine != 0x14c) throw fail("machine " + Hex32(machine) + " is not i386");
  Pe32Image out;
  uint32_t image_size = 0, directory_count = 0;
  if (optional_size < 96 || !f.Read(optional + 16, out.entry_rva) || !f.Read(optional + 28, out.preferred_base) ||
      !f.Read(optional + 32, out.section_alignment) || !f.Read(optional + 56, image_size) ||
      !f.Read(optional + 60, out.headers_size) || !f.Read(optional + 92, directory_count)) {
    throw fail("the optional header is cut short");
  }
  if (image_size == 0 || image_size > kMaxPe32ImageSize) throw fail("image size " + Hex32(image_size) + " is out of range");
  if (out.section_alignment == 0 || (out.section_alignment & (out.section_alignment - 1)) != 0) {
    throw fail("section alignment " + Hex32(out.section_alignment) + " is not a power of two");
  }
  if (out.headers_size > image_size || !f.Within(0, out.headers_size)) throw fail("the headers lie outside the file");
  if (out.entry_rva >= image_size) throw fail("the entry point lies outside the image");
  const auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
    rva = size = 0;
    if (index >= directory_count || 96 + 8 * (index + 1) > optional_size) return;
    if (!f.Read(optional + 96 + 8 * index, rva) || !f.Read(optional + 100 + 8 * index, size)) rva = size = 0;
    if (rva != 0 && (rva >= image_size || size > image_size - rva)) {
      throw fail("data directory " + std::to_string(index) + " lies outside the image");
    }
  };

  out.image.assign(image_size, 0);
  std::memcpy(out.image.data(), file.data(), out.headers_size);
  const uint64_t table = optional + optional_size;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + 40 * uint64_t{i};
    uint32_t virtual_size = 0, rva = 0, raw_size = 0, raw_at = 0, flags = 0;
    if (!f.Read(at + 8, virtual_size) || !f.Read(at + 12, rva) || !f.Read(at + 16, raw_size) ||
        !f.Read(at + 20, raw_at) || !f.Read(at + 36, flags)) {
      throw fail("the section table runs past the end of the file");
    }
    const uint32_t memory_size = virtual_size != 0 ? virtual_size : raw_size;
    if (rva >= image_size || memory_size > image_size - rva) {
      throw fail("section " + std::to_string(i + 1) + " lies outside the image");
    }
    const uint32_t copy = std::min(raw_size, memory_size);
    if (copy != 0) {
      if (!f.Within(raw_at, copy)) throw fail("section " + std::to_string(i + 1) + " lies outside the file");
      std::memcpy(out.image.data() + rva, file.data() + raw_at, copy);
    }
    const uint64_t aligned = (uint64_t{memory_size} + out.section_alignment - 1) & ~uint64_t{out.section_alignment - 1};
    out.sections.push_back(
        Pe32Section{rva, static_cast<uint32_t>(std::min<uint64_t>(aligned, image_size - rva)), flags});
  }
  const ByteRange m(out.image.data(), out.image.size());

  uint32_t imports = 0, imports_size = 0;
  directory(1, imports, imports_size);
  for (uint64_t desc = imports; imports != 0; desc += 20) {
    uint32_t names = 0, name = 0, first = 0;
    if (!m.Read(desc, names) || !m.Read(desc + 12, name) || !m.Read(desc + 16, first)) {
      throw fail("the import table runs past the end of the image");
    }
    if (name == 0) break;  // the all-zero descriptor ends the table
    std::string dll;
    if (!m.Text(name, dll, kMaxName)) throw fail("an imported DLL's name lies outside the image");
    const uint32_t thunks = names != 0 ? names : first;
    for (uint64_t i = 0;; ++i) {
      uint32_t entry = 0;
      if (!m.Read(thunks + 4 * i, entry)) throw fail("the imports from " + dll + " run past the end of the image");
      if (entry == 0) break;
      if (!m.Within(first + 4 * i, 4)) throw fail("the import address table of " + dll + " lies outside the image");
      if (entry & 0x80000000u) {
        throw fail("imports " + dll + "!#" + std::to_string(entry & 0xffff) +
                   " by ordinal, which this loader does not resolve");
      }
      std::string function;
      if (!m.Text(uint64_t{entry} + 2, function, kMaxName)) throw fail("an import's name from " + dll + " lies outside the image");
      if (!IsProvidedImport(dll, function)) {
        throw fail("imports " + dll + "!" + function + ", which this loader does not provide");
      }
      out.imports.push_back(Pe32Import{dll, function, static_cast<uint32_t>(first + 4 * i)});
    }
  }

  uint32_t relocs = 0, relocs_size = 0;
  directory(5, relocs, relocs_size);
  out.relocatable = relocs != 0 && (characteristics & 0x0001) == 0;  // IMAGE_FILE_RELOCS_STRIPPED
  for (uint64_t block = relocs, end = uint64_t{relocs} + relocs_size; relocs != 0 && block + 8 <= end;) {
    uint32_t page = 0, block_size = 0;
    m.Read(block, page);
    m.Read(block + 4, block_size);
    if (block_size < 8 || block_size > end - block) {
      throw fail("the relocation block at RVA " + Hex32(static_cast<uint32_t>(block)) + " is malformed");
    }
    for (uint64_t e = block + 8; e + 2 <= block + block_size; e += 2) {
      uint16_t entry = 0;
      m.Read(e, entry);
      const uint32_t type = entry >> 12;
      const uint64_t rva = uint64_t{page} + (entry & 0xfff);
      if (type == 0) continue;  // IMAGE_REL_BASED_ABSOLUTE: padding
      if (type != 3) {
        throw fail("relocation type " + std::to_string(type) + " at RVA " + Hex32(static_cast<uint32_t>(rva)) +
                   ", which this loader does not handle (only HIGHLOW, type 3)");
      }
      if (!m.Within(rva, 4)) throw fail("a relocation at RVA " + Hex32(static_cast<uint32_t>(rva)) + " lies outside the image");
      out.highlow_fixups.push_back(static_cast<uint32_t>(rva));
    }
    block += block_size;
  }

  uint32_t tls_size = 0;
  directory(9, out.tls_rva, tls_size);
  if (out.tls_rva != 0 && !m.Within(out.tls_rva, 24)) throw fail("the TLS directory lies outside the image");
  directory(0, out.export_rva, out.export_size);
  directory(2, out.resource_rva, out.resource_size);
  return out;
}

bool FindPe32Resource(const uint8_t* image, size_t image_size, uint32_t resource_rva, uint32_t type, uint32_t id,
                      uint32_t language, uint32_t& rva, uint32_t& size) {
  const ByteRange m(image, image_size);
  if (resource_rva == 0) return false;
  // One level of the tree: the entry with that number, its offset from the
  // start of the resources (a subdirectory when the high bit is set).
  const auto child = [&](uint64_t dir, uint32_t number, bool want_dir, uint32_t& offset) {
    uint16_t named = 0, numbered = 0;
    if (!m.Read(dir + 12, named) || !m.Read(dir + 14, numbered)) return false;
    for (uint32_t i = 0; i < uint32_t{named} + numbered; ++i) {
      uint32_t name = 0, target = 0;
      if (!m.Read(dir + 16 + 8 * uint64_t{i}, name) || !m.Read(dir + 20 + 8 * uint64_t{i}, target)) return false;
      if ((name & 0x80000000u) == 0 && name == number) {
        if (((target & 0x80000000u) != 0) != want_dir) return false;
        offset = target & 0x7fffffffu;
        return true;
      }
    }
    return false;
  };
  uint32_t types = 0, ids = 0, data = 0;
  if (!child(resource_rva, type, true, types) || !child(uint64_t{resource_rva} + types, id, true, ids) ||
      !child(uint64_t{resource_rva} + ids, language, false, data)) {
    return false;
  }
  uint32_t data_rva = 0, data_size = 0;
  if (!m.Read(uint64_t{resource_rva} + data, data_rva) || !m.Read(uint64_t{resource_rva} + data + 4, data_size) ||
      !m.Within(data_rva, data_size)) {
    return false;
  }
  rva = data_rva;
  size = data_size;
  return true;
}

uint32_t FindPe32Export(const uint8_t* image, size_t image_size, uint32_t export_rva, uint32_t export_size,
                        const char* name) {
  const ByteRange m(image, image_size);
  uint32_t function_count = 0, name_count = 0, functions = 0, names = 0, ordinals = 0;
  if (export_rva == 0 || !m.Read(export_rva + 20, function_count) || !m.Read(export_rva + 24, name_count) ||
      !m.Read(export_rva + 28, functions) || !m.Read(export_rva + 32, names) || !m.Read(export_rva + 36, ordinals)) {
    return 0;
  }
  for (uint32_t i = 0; i < name_count; ++i) {
    uint32_t name_rva = 0;
    uint16_t ordinal = 0;
    std::string exported;
    if (!m.Read(names + 4 * uint64_t{i}, name_rva) || !m.Text(name_rva, exported, kMaxName) || exported != name) continue;
    uint32_t rva = 0;
    if (!m.Read(ordinals + 2 * uint64_t{i}, ordinal) || ordinal >= function_count ||
        !m.Read(functions + 4 * uint64_t{ordinal}, rva) || rva >= image_size) {
      return 0;
    }
    // An RVA inside the export directory forwards to another DLL's export.
    if (rva >= export_rva && rva - export_rva < export_size) return 0;
    return rva;
  }
  return 0;
}

}  // namespace talvor
