/*
 * Finds the import address table slots through which a PE32 or PE32+ image, already laid out at
 * its RVAs, calls one named function of one DLL. It walks the DOS header, the PE signature, the
 * optional header's import directory, then each import descriptor's name thunks, pairing each with
 * its slot in the address table. Every read goes through ByteRange, and any failed read ends the
 * walk with what it has found so far.
 */
#include "emulator/load/pe_imports.h"

#include "emulator/files/byte_range.h"
#include "emulator/files/files.h"

#include <cstring>
#include <string>

namespace talvor {

namespace {

// Offsets of the PE format (PE32 and PE32+).
constexpr size_t kDosLfanew = 0x3c;
constexpr size_t kFileHeaderSize = 20;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kImportDirectory = 1;
constexpr size_t kImportDescriptorSize = 20;



}  // namespace

std::vector<size_t> FindImportSlots(const uint8_t* data, size_t size, const char* dll, const char* function) {
  std::vector<size_t> slots;
  const ByteRange image(data, size);
  uint16_t mz = 0;
  uint32_t nt = 0, signature = 0;
  if (!image.Read(0, mz) || mz != 0x5a4d || !image.Read(kDosLfanew, nt) || !image.Read(nt, signature) ||
      signature != 0x00004550) {
    return slots;
  }
  // The optional header follows the 4-byte signature and the 20-byte file header; with e_lfanew
  // 0x80 it starts at 0xa4.
  const size_t optional = size_t{nt} + 4 + kFileHeaderSize;
  uint16_t magic = 0;
  if (!image.Read(optional, magic)) return slots;
  const bool wide = magic == kPe32PlusMagic;
  if (!wide && magic != kPe32Magic) return slots;
  // NumberOfRvaAndSizes sits 92 bytes in for PE32 and 108 for PE32+. The directories follow it, 8
  // bytes each, so the import RVA of a PE32 image is read at optional + 96 + 8.
  const size_t count_at = optional + (wide ? 108 : 92);
  const size_t directories = optional + (wide ? 112 : 96);
  uint32_t count = 0, imports = 0;
  if (!image.Read(count_at, count) || count <= kImportDirectory ||
      !image.Read(directories + 8 * kImportDirectory, imports) || imports == 0) {
    return slots;
  }
  const size_t thunk_size = wide ? 8 : 4;
  const uint64_t by_ordinal = wide ? uint64_t{1} << 63 : uint64_t{1} << 31;
  // An import table lists each DLL once, but nothing bounds a corrupt one but
  // the image itself.
  for (size_t desc = imports; desc + kImportDescriptorSize <= size; desc += kImportDescriptorSize) {
    uint32_t names = 0, name = 0, first = 0;
    // Each descriptor holds the name thunks at offset 0, the DLL name at 12 and the address table
    // at 16; as the image is laid out, RVAs are offsets into it.
    if (!image.Read(desc, names) || !image.Read(desc + 12, name) || !image.Read(desc + 16, first)) break;
    if (name == 0) break;  // the all-zero descriptor ends the table
    std::string dll_name;
    // Without the name table (names == 0) the slots cannot be told apart.
    if (names == 0 || !image.Text(name, dll_name) || Lower(dll_name) != Lower(dll)) continue;
    for (size_t i = 0;; ++i) {
      uint64_t entry = 0;
      if (wide) {
        if (!image.Read(names + i * thunk_size, entry)) break;
      } else {
        uint32_t entry32 = 0;
        if (!image.Read(names + i * thunk_size, entry32)) break;
        entry = entry32;
      }
      if (entry == 0) break;
      const size_t slot = first + i * thunk_size;
      // Checked before the ordinal test, so an out-of-range slot ends this DLL's list instead of
      // being skipped.
      if (slot + thunk_size > size) break;
      if (entry & by_ordinal) continue;
      std::string imported;
      // A name thunk points at a 2-byte hint followed by the name, so the text starts at entry +
      // 2.
      if (entry + 2 < size && image.Text(static_cast<size_t>(entry) + 2, imported) && imported == function) {
        slots.push_back(slot);
      }
    }
  }
  return slots;
}

}  // namespace talvor
