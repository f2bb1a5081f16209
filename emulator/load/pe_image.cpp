/*
 * Checks that a file is an i386 PE32 image and lays it out in memory the way Windows does.
 * ReadPe32Image validates the headers, copies each section into a zero-filled image buffer and
 * builds a sorted section list. Every later table (imports, relocations, TLS, exports, resources)
 * must then fit inside one of those sections, and the first inconsistency throws a message naming
 * the path. What it records (import slots, HIGHLOW fixup RVAs, TLS layout, export and resource
 * directory RVAs) is what FindPe32Resource and FindPe32Export later search in the laid-out image.
 * Those two functions return false or 0 instead of throwing.
 */
#include "emulator/load/pe_image.h"

#include "emulator/files/byte_range.h"
#include "emulator/files/files.h"
#include "emulator/load/pe32_provided.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace talvor {

namespace {

// DLL names are compared case-insensitively and function names exactly, against the list that
// TALVOR_PE32_IMPORTS expands to.
bool IsProvidedImport(const std::string& dll, const std::string& function) {
  struct Name {
    const char* dll;
    const char* function;
  };
// Each (dll, fn) pair of the macro list becomes an entry, with fn turned into a string.
#define TALVOR_PE32_NAME(dll, fn) {dll, #fn},
  static const Name kProvided[] = {TALVOR_PE32_IMPORTS(TALVOR_PE32_NAME)};
#undef TALVOR_PE32_NAME
  for (const Name& n : kProvided) {
    if (Lower(dll) == Lower(n.dll) && function == n.function) return true;
  }
  return false;
}

// 64 MiB; a larger SizeOfImage is rejected before the image buffer is allocated.
constexpr uint32_t kMaxPe32ImageSize = 64u << 20;  // far above any gauge module
constexpr size_t kMaxName = 512;                    // a DLL or function name longer is malformed
constexpr uint32_t kExecute = 0x20000000u, kRead = 0x40000000u, kWrite = 0x80000000u;

constexpr const char* kDirectoryNames[16] = {
    "export", "import", "resource", "exception", "security", "relocation", "debug", "architecture",
    "global pointer", "TLS", "load configuration", "bound import", "import address table", "delay import",
    "runtime descriptor", "reserved"};

// Correct only for a power-of-two alignment, which the checks below establish before any call,
// e.g. AlignUp(0x401, 0x1000) = 0x1000.
uint64_t AlignUp(uint64_t v, uint32_t alignment) { return (v + alignment - 1) & ~uint64_t{alignment - 1}; }

// A name read from the file, fit for a message: bytes outside printable ASCII become '?'.
std::string Printable(std::string s) {
  for (char& c : s) c = c >= 0x20 && c < 0x7f ? c : '?';
  return s;
}

}  // namespace

Pe32Image ReadPe32Image(const std::vector<uint8_t>& file, const std::string& path) {
  // Returns the exception rather than throwing it, so each call site reads "throw fail(...)".
  const auto fail = [&path](const std::string& why) { return std::runtime_error(path + ": " + why); };
  const ByteRange f(file.data(), file.size());
  uint16_t mz = 0;
  uint32_t nt = 0, signature = 0;
  if (!f.Read(0, mz) || mz != 0x5a4d) throw fail("not a Windows module (no MZ header)");
  if (!f.Read(0x3c, nt) || !f.Read(nt, signature) || signature != 0x4550) {
    throw fail("not a PE image (no PE signature)");
  }
  uint16_t machine = 0, section_count = 0, optional_size = 0, characteristics = 0, magic = 0;
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const uint64_t optional = uint64_t{nt} + 24;
  if (!f.Read(uint64_t{nt} + 4, machine) || !f.Read(uint64_t{nt} + 6, section_count) ||
      !f.Read(uint64_t{nt} + 20, optional_size) || !f.Read(uint64_t{nt} + 22, characteristics) ||
      !f.Read(optional, magic)) {
    throw fail("the PE header runs past the end of the file");
  }
  if (magic == 0x20b) throw fail("is a PE32+ (64-bit) image, which this loader does not load");
  if (magic != 0x10b) throw fail("optional header magic " + Hex(magic) + " is not PE32");
  if (machine != 0x14c) throw fail("machine " + Hex(machine) + " is not i386");
  if ((characteristics & 0x0002) == 0) {  // IMAGE_FILE_EXECUTABLE_IMAGE, without which Windows loads nothing
    throw fail("its file header's characteristics " + Hex(characteristics) + " do not mark an executable image");
  }
  Pe32Image out;
  uint32_t image_size = 0, directory_count = 0, file_alignment = 0;
  // The data directories start at offset 96, so a smaller optional header cannot hold the fields
  // read here; the last of them is the 4 bytes at offset 92.
  if (optional_size < 96 || !f.Within(optional, optional_size) || !f.Read(optional + 16, out.entry_rva) ||
      !f.Read(optional + 28, out.preferred_base) || !f.Read(optional + 32, out.section_alignment) ||
      !f.Read(optional + 36, file_alignment) || !f.Read(optional + 56, image_size) ||
      !f.Read(optional + 60, out.headers_size) || !f.Read(optional + 92, directory_count)) {
    throw fail("the optional header is cut short");
  }
  if (image_size == 0 || image_size > kMaxPe32ImageSize) throw fail("image size " + Hex(image_size) + " is out of range");
  if (out.section_alignment == 0 || (out.section_alignment & (out.section_alignment - 1)) != 0) {
    throw fail("section alignment " + Hex(out.section_alignment) + " is not a power of two");
  }
  if (file_alignment == 0 || (file_alignment & (file_alignment - 1)) != 0 || file_alignment > out.section_alignment) {
    throw fail("file alignment " + Hex(file_alignment) + " is not a power of two at most the section alignment");
  }
  // For example, base 0x10000000 with an image of 0x20000 bytes passes; base 0x10001000 fails the
  // 64 KiB test.
  if (out.preferred_base % 0x10000 != 0 || uint64_t{out.preferred_base} + image_size > 0x100000000ull) {
    throw fail("image base " + Hex(out.preferred_base) + " is not a multiple of 64 KiB below 4 GiB less the image");
  }
  if (out.headers_size > image_size || !f.Within(0, out.headers_size)) throw fail("the headers lie outside the file");
  if (out.entry_rva >= image_size) throw fail("the entry point lies outside the image");
  const uint64_t table = optional + optional_size;
  // Each section entry is 40 bytes and must end within headers_size, which was checked to lie
  // within the file. The unchecked reads of the entries below therefore stay inside the file.
  if (table + 40 * uint64_t{section_count} > out.headers_size) {
    throw fail("the section table (" + std::to_string(section_count) + " sections) runs past the headers (" +
               Hex(out.headers_size) + " bytes)");
  }
  // A directory that is absent or beyond the header reads as rva 0 and size 0, which callers treat
  // as "none". A present one must fit the image, tested as size > image_size - rva so the sum
  // cannot overflow.
  const auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
    rva = size = 0;
    // NumberOfRvaAndSizes is capped at 16, the length of kDirectoryNames.
    if (index >= std::min<uint32_t>(directory_count, 16) || 96 + 8 * (index + 1) > optional_size) return;
    if (!f.Read(optional + 96 + 8 * index, rva) || !f.Read(optional + 100 + 8 * index, size)) rva = size = 0;
    if (rva != 0 && (rva >= image_size || size > image_size - rva)) {
      throw fail("data directory " + std::to_string(index) + " (" + kDirectoryNames[index] + ") lies outside the image");
    }
  };

  // The sections, each at an aligned RVA past the headers and the section
  // before it, as Windows lays them out: no byte is copied twice.
  out.image.assign(image_size, 0);
  // headers_size was checked to be at most image_size and within the file.
  std::memcpy(out.image.data(), file.data(), out.headers_size);
  // free_from is the lowest RVA the next section may start at, so sections must come in ascending,
  // non-overlapping order.
  uint64_t free_from = AlignUp(out.headers_size, out.section_alignment);
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + 40 * uint64_t{i};
    char raw_name[9] = {};
    uint32_t virtual_size = 0, rva = 0, raw_size = 0, raw_at = 0, flags = 0;
    std::memcpy(raw_name, file.data() + at, 8);
    f.Read(at + 8, virtual_size);
    f.Read(at + 12, rva);
    f.Read(at + 16, raw_size);
    f.Read(at + 20, raw_at);
    f.Read(at + 36, flags);
    const std::string label = "section " + std::to_string(i + 1) + " (" + Printable(raw_name) + ")";
    // A virtual size of 0 falls back to the raw size.
    const uint32_t memory_size = virtual_size != 0 ? virtual_size : raw_size;
    if (rva % out.section_alignment != 0) {
      throw fail(label + ": its RVA " + Hex(rva) + " is not a multiple of the section alignment " +
                 Hex(out.section_alignment));
    }
    if (rva < free_from) {
      throw fail(label + ": its RVA " + Hex(rva) + (i == 0 ? " overlaps the headers" : " overlaps the section before it"));
    }
    if (rva >= image_size || memory_size > image_size - rva) throw fail(label + " lies outside the image");
    if ((flags & (kExecute | kRead | kWrite)) == 0) {
      throw fail(label + ": its characteristics " + Hex(flags) + " grant no access (no READ, WRITE or EXECUTE)");
    }
    // Raw bytes beyond the virtual size are dropped, and memory beyond the raw data stays zero
    // from the assign above; e.g. raw 0x200 with virtual 0x80 copies 0x80 bytes.
    const uint32_t copy = std::min(raw_size, memory_size);
    if (copy != 0) {
      if (!f.Within(raw_at, copy)) throw fail(label + " lies outside the file");
      std::memcpy(out.image.data() + rva, file.data() + raw_at, copy);
    }
    // A section of size 0 neither moves free_from nor enters sections, so section_at never returns
    // it.
    if (memory_size == 0) continue;  // takes no room
    const uint64_t aligned = AlignUp(memory_size, out.section_alignment);
    free_from = rva + aligned;
    // The recorded size is the aligned size cut at the image end. The ascending-RVA rule keeps
    // sections sorted, which section_at's binary search needs.
    out.sections.push_back(Pe32Section{rva, static_cast<uint32_t>(std::min<uint64_t>(aligned, image_size - rva)), flags});
  }

  // The section holding [rva, rva + n), null when no section does.
  const auto section_at = [&out](uint64_t rva, uint64_t n = 1) -> const Pe32Section* {
    // upper_bound finds the first section starting after rva, so only the one before it can hold
    // rva. The test offset < size && n <= size - offset cannot overflow.
    auto it = std::upper_bound(out.sections.begin(), out.sections.end(), rva,
                               [](uint64_t r, const Pe32Section& s) { return r < s.rva; });
    if (it == out.sections.begin()) return nullptr;
    --it;
    const uint64_t offset = rva - it->rva;
    return offset < it->size && n <= it->size - offset ? &*it : nullptr;
  };
  // The image up to the end of rva's section, for the reads of a table that
  // must not leave it; empty when rva lies in no section.
  const auto section_bytes = [&](uint64_t rva) {
    const Pe32Section* s = section_at(rva);
    // The range starts at the image's first byte so that RVAs serve directly as offsets; only its
    // end is bounded, which stops a table from running past the end of its section.
    return ByteRange(out.image.data(), s != nullptr ? size_t{s->rva} + s->size : 0);
  };
  // An entry RVA of 0 means the image has no entry point and is allowed.
  if (out.entry_rva != 0) {
    const Pe32Section* s = section_at(out.entry_rva);
    if (s == nullptr || (s->characteristics & kExecute) == 0) {
      throw fail("the entry point " + Hex(out.entry_rva) + " lies in no executable section");
    }
  }

  uint32_t imports = 0, imports_size = 0;
  directory(1, imports, imports_size);
  if (imports != 0) {
    if (imports % 4 != 0) throw fail("the import directory's RVA " + Hex(imports) + " is misaligned");
    const ByteRange descriptors = section_bytes(imports);
    // Each word of the name and address tables belongs to one DLL's list:
    // lists that share words would be walked again and again.
    std::vector<bool> name_words(image_size / 4 + 1), slot_words(image_size / 4 + 1);
    // Descriptors are 20 bytes: OriginalFirstThunk at 0, the DLL name at 12 and FirstThunk at 16.
    // count is how many came before the terminator.
    for (uint64_t desc = imports, count = 0;; desc += 20, ++count) {
      uint32_t names = 0, name = 0, first = 0;
      if (!descriptors.Read(desc, names) || !descriptors.Read(desc + 12, name) || !descriptors.Read(desc + 16, first)) {
        throw fail("the import table at RVA " + Hex(imports) + " runs past the end of its section");
      }
      // Only the name field is tested to find the end of the table.
      if (name == 0) {  // the all-zero descriptor ends the table
        // A directory sized for descriptors (linkers size it to the table,
        // or to all of .idata) that holds none points somewhere else.
        if (count == 0 && imports_size >= 40) {
          throw fail("the import directory (RVA " + Hex(imports) + ", " + Hex(imports_size) +
                     " bytes) holds no descriptor");
        }
        break;
      }
      std::string dll;
      if (!section_bytes(name).Text(name, dll, kMaxName)) {
        throw fail("an imported DLL's name (RVA " + Hex(name) + ") lies outside the sections");
      }
      dll = Printable(dll);
      if (first == 0) throw fail("the imports from " + dll + " have no import address table (FirstThunk 0)");
      if (first % 4 != 0 || names % 4 != 0) {
        throw fail("the imports from " + dll + ": " +
                   (first % 4 != 0 ? "FirstThunk " + Hex(first) : "OriginalFirstThunk " + Hex(names)) +
                   " is misaligned");
      }
      // Without OriginalFirstThunk, the function names are read from the address table itself.
      const uint32_t thunks = names != 0 ? names : first;
      const ByteRange name_table = section_bytes(thunks), slots = section_bytes(first);
      if (slots.size() == 0) {
        throw fail("the import address table of " + dll + " (FirstThunk " + Hex(first) + ") lies in no section");
      }
      if (name_table.size() == 0) {
        throw fail("the imports from " + dll + " (OriginalFirstThunk " + Hex(names) + ") lie in no section");
      }
      for (uint64_t i = 0;; ++i) {
        const uint64_t entry_at = thunks + 4 * i, slot = first + 4 * i;
        uint32_t entry = 0, unbound = 0;
        if (!name_table.Read(entry_at, entry)) throw fail("the imports from " + dll + " run past the end of their section");
        if (!slots.Read(slot, unbound)) {
          throw fail("the import address table of " + dll + " runs past the end of its section");
        }
        // Both tables must end on the same index, since each name is paired with the slot at the
        // same position.
        if ((entry == 0) != (unbound == 0)) {
          throw fail("the import name table and address table of " + dll + " differ in length");
        }
        if (entry == 0) break;
        // Each word may belong to one list only; a repeat throws, so no list is walked twice. The
        // vectors hold image_size / 4 + 1 entries and every checked word lies inside the image.
        if (name_words[entry_at / 4] || slot_words[slot / 4]) {
          throw fail("the import tables of " + dll + " overlap another DLL's (at RVA " +
                     Hex(static_cast<uint32_t>(name_words[entry_at / 4] ? entry_at : slot)) + ")");
        }
        name_words[entry_at / 4] = true;
        slot_words[slot / 4] = true;
        // The high bit marks an import by ordinal, whose number is the low 16 bits.
        if (entry & 0x80000000u) {
          throw fail("imports " + dll + "!#" + std::to_string(entry & 0xffff) +
                     " by ordinal, which this loader does not resolve");
        }
        std::string function;
        // The function name follows a 2-byte hint.
        if (!section_bytes(entry).Text(uint64_t{entry} + 2, function, kMaxName)) {
          throw fail("an import's name from " + dll + " (RVA " + Hex(entry) + ") lies outside the sections");
        }
        if (!IsProvidedImport(dll, function)) {
          throw fail("imports " + dll + "!" + Printable(function) + ", which this loader does not provide");
        }
        // slot is the RVA of the address-table word the loader later fills with the provided
        // function.
        out.imports.push_back(Pe32Import{dll, function, static_cast<uint32_t>(slot)});
      }
    }
  }

  // m spans the whole image; the relocation reads below rely on the section_at check of the whole
  // directory.
  const ByteRange m(out.image.data(), out.image.size());
  uint32_t relocs = 0, relocs_size = 0;
  directory(5, relocs, relocs_size);
  if (relocs != 0 && section_at(relocs, relocs_size) == nullptr) {
    throw fail("the relocations (RVA " + Hex(relocs) + ", " + Hex(relocs_size) + " bytes) lie in no section");
  }
  // Relocation is possible only when relocations exist and the file header does not mark them
  // stripped.
  out.relocatable = relocs != 0 && (characteristics & 0x0001) == 0;  // IMAGE_FILE_RELOCS_STRIPPED
  // Each block holds a page RVA, a block size that counts its 8-byte header, and then 2-byte
  // entries.
  for (uint64_t block = relocs, end = uint64_t{relocs} + relocs_size; relocs != 0 && block + 8 <= end;) {
    uint32_t page = 0, block_size = 0;
    m.Read(block, page);
    m.Read(block + 4, block_size);
    if (block_size < 8 || block_size > end - block) {
      throw fail("the relocation block at RVA " + Hex(static_cast<uint32_t>(block)) + " is malformed");
    }
    for (uint64_t e = block + 8; e + 2 <= block + block_size; e += 2) {
      uint16_t entry = 0;
      m.Read(e, entry);
      const uint32_t type = entry >> 12;
      // The type is the top 4 bits and the page offset the low 12, e.g. entry 0x3A10 in page
      // 0x1000 is type 3 at RVA 0x1A10.
      const uint64_t rva = uint64_t{page} + (entry & 0xfff);
      if (type == 0) continue;  // IMAGE_REL_BASED_ABSOLUTE: padding
      if (type != 3) {
        throw fail("relocation type " + std::to_string(type) + " at RVA " + Hex(static_cast<uint32_t>(rva)) +
                   ", which this loader does not handle (only HIGHLOW, type 3)");
      }
      if (!m.Within(rva, 4)) throw fail("a relocation at RVA " + Hex(static_cast<uint32_t>(rva)) + " lies outside the image");
      out.highlow_fixups.push_back(static_cast<uint32_t>(rva));
    }
    block += block_size;
  }

  // The TLS directory holds addresses for the preferred base.
  const auto rva_of = [&out](uint32_t va) {
    // A VA below the preferred base maps to UINT64_MAX, an RVA past every section, so section_at
    // rejects it.
    return va >= out.preferred_base ? uint64_t{va} - out.preferred_base : UINT64_MAX;
  };
  uint32_t tls_size = 0;
  directory(9, out.tls_rva, tls_size);
  if (out.tls_rva != 0) {
    const ByteRange t = section_bytes(out.tls_rva);
    uint32_t start = 0, end = 0, index_at = 0, callbacks = 0, zero_fill = 0;
    if (!t.Read(out.tls_rva, start) || !t.Read(uint64_t{out.tls_rva} + 4, end) ||
        !t.Read(uint64_t{out.tls_rva} + 8, index_at) || !t.Read(uint64_t{out.tls_rva} + 12, callbacks) ||
        !t.Read(uint64_t{out.tls_rva} + 16, zero_fill)) {
      throw fail("the TLS directory lies outside the sections");
    }
    // An empty template (start equal to end) needs no section.
    if (end < start || (start != end && section_at(rva_of(start), end - start) == nullptr)) {
      throw fail("the TLS template (StartAddressOfRawData " + Hex(start) + ", EndAddressOfRawData " + Hex(end) +
                 ") lies in no section");
    }
    if (section_at(rva_of(index_at), 4) == nullptr) {
      throw fail("the TLS index (AddressOfIndex " + Hex(index_at) + ") lies in no section");
    }
    if (zero_fill > image_size) throw fail("the TLS directory's SizeOfZeroFill " + Hex(zero_fill) + " exceeds the image");
    // data_rva 0 stands for "no template"; data_size is 0 then too.
    out.tls.data_rva = start != end ? static_cast<uint32_t>(rva_of(start)) : 0;
    out.tls.data_size = end - start;
    out.tls.zero_fill = zero_fill;
    out.tls.index_rva = static_cast<uint32_t>(rva_of(index_at));
    if (callbacks != 0) {
      const uint64_t list = rva_of(callbacks);
      const ByteRange c = section_bytes(list);
      if (c.size() == 0) throw fail("the TLS callbacks (AddressOfCallBacks " + Hex(callbacks) + ") lie in no section");
      // The callback list is a zero-terminated array of VAs, each of which must land in an
      // executable section.
      for (uint64_t at = list;; at += 4) {
        uint32_t fn = 0;
        if (!c.Read(at, fn)) throw fail("the TLS callback list runs past the end of its section");
        if (fn == 0) break;
        const Pe32Section* s = section_at(rva_of(fn));
        if (s == nullptr || (s->characteristics & kExecute) == 0) {
          throw fail("the TLS callback " + Hex(fn) + " lies in no executable section");
        }
        out.tls.callbacks.push_back(static_cast<uint32_t>(rva_of(fn)));
      }
    }
  }

  directory(0, out.export_rva, out.export_size);
  if (out.export_rva != 0) {
    uint32_t function_count = 0, name_count = 0, functions = 0, names = 0, ordinals = 0;
    // The 40 bytes cover every field read below, the last being the 4 bytes at offset 36.
    if (section_at(out.export_rva, 40) == nullptr) {
      throw fail("the export directory (RVA " + Hex(out.export_rva) + ") lies in no section");
    }
    m.Read(uint64_t{out.export_rva} + 20, function_count);
    m.Read(uint64_t{out.export_rva} + 24, name_count);
    m.Read(uint64_t{out.export_rva} + 28, functions);
    m.Read(uint64_t{out.export_rva} + 32, names);
    m.Read(uint64_t{out.export_rva} + 36, ordinals);
    // These checks run at load; FindPe32Export repeats its own bounds checks because it takes only
    // a raw image.
    if (function_count != 0 && section_at(functions, 4 * uint64_t{function_count}) == nullptr) {
      throw fail("the export address table (AddressOfFunctions " + Hex(functions) + ", NumberOfFunctions " +
                 Hex(function_count) + ") lies in no section");
    }
    if (name_count != 0 && (section_at(names, 4 * uint64_t{name_count}) == nullptr ||
                            section_at(ordinals, 2 * uint64_t{name_count}) == nullptr)) {
      throw fail("the export names (AddressOfNames " + Hex(names) + ", AddressOfNameOrdinals " + Hex(ordinals) +
                 ", NumberOfNames " + Hex(name_count) + ") lie in no section");
    }
  }
  directory(2, out.resource_rva, out.resource_size);
  // 16 bytes is the directory header that child reads its two entry counts from.
  if (out.resource_rva != 0 && section_at(out.resource_rva, 16) == nullptr) {
    throw fail("the resource directory (RVA " + Hex(out.resource_rva) + ") lies in no section");
  }
  return out;
}

// Walks the three levels of the resource tree (type, then id, then language). The first two must
// lead to subdirectories and the last to a data entry. Tree offsets are relative to resource_rva,
// while the data entry holds an image RVA.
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
      // Named entries have the high bit set in name and are never matched; only numbered entries
      // are.
      if ((name & 0x80000000u) == 0 && name == number) {
        // The first entry with the right number decides: if it is the wrong kind the search fails
        // rather than going on.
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
  // The data entry holds the data's RVA and then its size, and the whole range must lie inside the
  // image.
  if (!m.Read(uint64_t{resource_rva} + data, data_rva) || !m.Read(uint64_t{resource_rva} + data + 4, data_size) ||
      !m.Within(data_rva, data_size)) {
    return false;
  }
  rva = data_rva;
  size = data_size;
  return true;
}

// Searches the name table linearly and returns the export's RVA, or 0 when the name is missing,
// any table leaves the image, or the export is forwarded.
uint32_t FindPe32Export(const uint8_t* image, size_t image_size, uint32_t export_rva, uint32_t export_size,
                        const char* name) {
  const ByteRange m(image, image_size);
  uint32_t function_count = 0, name_count = 0, functions = 0, names = 0, ordinals = 0;
  if (export_rva == 0 || !m.Read(uint64_t{export_rva} + 20, function_count) ||
      !m.Read(uint64_t{export_rva} + 24, name_count) || !m.Read(uint64_t{export_rva} + 28, functions) ||
      !m.Read(uint64_t{export_rva} + 32, names) || !m.Read(uint64_t{export_rva} + 36, ordinals)) {
    return 0;
  }
  // Tables the image cannot hold are not walked at all.
  if (!m.Within(names, 4 * uint64_t{name_count}) || !m.Within(ordinals, 2 * uint64_t{name_count})) return 0;
  // Comparing the terminating NUL as well keeps "Foo" from matching "FooBar".
  const size_t length = std::strlen(name) + 1;  // compared with its NUL, in place
  for (uint32_t i = 0; i < name_count; ++i) {
    uint32_t name_rva = 0;
    m.Read(names + 4 * uint64_t{i}, name_rva);
    if (!m.Within(name_rva, length) || std::memcmp(image + name_rva, name, length) != 0) continue;
    uint16_t ordinal = 0;
    uint32_t rva = 0;
    m.Read(ordinals + 2 * uint64_t{i}, ordinal);
    // The ordinal from the name table indexes the address table directly.
    if (ordinal >= function_count || !m.Read(functions + 4 * uint64_t{ordinal}, rva) || rva >= image_size) return 0;
    // An RVA inside the export directory forwards to another DLL's export.
    if (rva >= export_rva && rva - export_rva < export_size) return 0;
    return rva;
  }
  return 0;
}

}  // namespace talvor
