// How each platform loads a module, in one file on purpose (about 1,000
// lines): dlopen, LoadLibrary, and on 32-bit x86 Linux our own PE32 loader
// with the few Windows calls the .gau imports. Whatever depends on how a
// module is loaded stays here, so the rest of the emulator never asks.
#include "emulator/load/module_loader.h"
#include "emulator/load/pe32_provided.h"

#include "emulator/files/byte_range.h"
#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/load/pe_imports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__i386__) && defined(__linux__)
#include <asm/ldt.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace talvor {

std::string BitmapHexName(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bitmaps beside a shared object live in <dir>/<stem>.bitmaps/.
[[maybe_unused]] std::string BitmapDirFor(const std::string& module_path) {  // POSIX only
  std::string file = FileNameOf(module_path);
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return DirOf(module_path) + "/" + file + ".bitmaps";
}

// A fresh folder for a private copy: a name no earlier copy of this process
// or another one took.
std::filesystem::path NewCopyFolder() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = ".";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "talvor-module-%u-%x", counter.fetch_add(1), random());
    const std::filesystem::path dir = base / name;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  throw std::runtime_error("cannot make a folder for a private copy of the module in " + base.string() +
                           (ec ? ": " + ec.message() : std::string()));
}

// Copies the module (and, for a shared object, its bitmap folder, which may
// be missing) into a new folder; returns the copy's path.
std::string CopyModule(const std::string& path, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path copy = dir / FileNameOf(path);
  std::error_code ec;
  if (!fs::copy_file(path, copy, ec)) throw std::runtime_error("cannot copy module " + path + ": " + ec.message());
  const std::string bitmaps = ModuleBitmapDir(path);
  if (!bitmaps.empty() && fs::is_directory(bitmaps, ec)) {
    const fs::path to = ModuleBitmapDir(copy.string());
    fs::copy(bitmaps, to, fs::copy_options::recursive, ec);
    if (ec) throw std::runtime_error("cannot copy the module's bitmaps " + bitmaps + ": " + ec.message());
  }
  return copy.string();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string ModuleBitmapDir(const std::string& module_path) {
  return IsWindowsModuleFile(module_path) ? std::string() : BitmapDirFor(module_path);
}

ModuleFile::ModuleFile(const std::string& path) : ModuleFile(path, false) {}

ModuleFile::ModuleFile(const std::string& path, bool private_copy) : path_(path) {
  if (!FileExists(path)) throw std::runtime_error("module not found: " + path);
  if (!private_copy) {
    Open(path);
    return;
  }
  const std::filesystem::path dir = NewCopyFolder();
  copy_dir_ = dir.string();
  std::string copy;
  try {
    copy = CopyModule(path, dir);
    Open(copy);
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Messages name the file the user knows, not the copy.
    const std::string message = ReplaceAll(e.what(), copy.empty() ? copy_dir_ : copy, path);
    if (dynamic_cast<const NeedsThe32BitBuild*>(&e) != nullptr) throw NeedsThe32BitBuild(message);
    throw std::runtime_error(message);
  }
}

ModuleFile::~ModuleFile() {
  Close();
  if (!copy_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(copy_dir_, ec);
  }
}

// ---------------------------------------------------------------------------
// 32-bit Windows modules read from their bytes (every platform).

// What this loader provides to a Windows module (pe32_provided.h).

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

bool IsWindowsModuleFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char mz[2] = {0, 0};
  return in.read(mz, 2) && mz[0] == 'M' && mz[1] == 'Z';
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
  if (magic != 0x10b) throw fail("optional header magic " + Hex(magic) + " is not PE32");
  if (machine != 0x14c) throw fail("machine " + Hex(machine) + " is not i386");
  Pe32Image out;
  uint32_t image_size = 0, directory_count = 0;
  if (optional_size < 96 || !f.Read(optional + 16, out.entry_rva) || !f.Read(optional + 28, out.preferred_base) ||
      !f.Read(optional + 32, out.section_alignment) || !f.Read(optional + 56, image_size) ||
      !f.Read(optional + 60, out.headers_size) || !f.Read(optional + 92, directory_count)) {
    throw fail("the optional header is cut short");
  }
  if (image_size == 0 || image_size > kMaxPe32ImageSize) throw fail("image size " + Hex(image_size) + " is out of range");
  if (out.section_alignment == 0 || (out.section_alignment & (out.section_alignment - 1)) != 0) {
    throw fail("section alignment " + Hex(out.section_alignment) + " is not a power of two");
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
      throw fail("the relocation block at RVA " + Hex(static_cast<uint32_t>(block)) + " is malformed");
    }
    for (uint64_t e = block + 8; e + 2 <= block + block_size; e += 2) {
      uint16_t entry = 0;
      m.Read(e, entry);
      const uint32_t type = entry >> 12;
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


#if defined(__i386__) && defined(__linux__)
// ---------------------------------------------------------------------------
// 32-bit x86 Linux: the Windows module itself, mapped and bound by this
// loader. It maps the image (relocating it when its preferred base is taken),
// binds its imports to the implementations below, sets each section's
// protection, gives it a thread information block through %fs (its C
// runtime's start-up reads it), sets up its TLS and calls its DllMain. The
// module's code runs on whichever thread calls it; nothing of it uses %fs but
// DllMain and the TLS callbacks, which are entered with %fs loaded.

}  // namespace talvor

// The emulator's recorder of the module's sounds (session.cpp).
extern "C" int sndPlaySoundA(const char* name, uint32_t flags);

namespace talvor {

// Entered from the module's code: Windows calling conventions, and a stack
// that may be aligned to 4 bytes only.
#define TALVOR_WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define TALVOR_WINCDECL __attribute__((cdecl, force_align_arg_pointer))

struct LoadedPe32 {
  std::string key;        // the file's canonical path: loading it again shares this
  std::string file_name;  // for GetModuleHandleA
  uint8_t* base = nullptr;
  uint32_t size = 0;
  Pe32Image info;  // without its bytes, which are now mapped at base
  std::vector<uint32_t> page_protection;  // PAGE_* of each 4 KiB page
  void* tls_block = nullptr;
  int tls_index = -1;
  bool attached = false;

  ~LoadedPe32();
  void Attach(const std::string& path);
  void Detach();
  bool Contains(const void* p, size_t n = 1) const {
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b < size && n <= size - (a - b);
  }
};

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kDllProcessDetach = 0, kDllProcessAttach = 1;

std::recursive_mutex g_images_mutex;
std::vector<LoadedPe32*> g_images;                          // every mapped image
std::map<std::string, std::weak_ptr<LoadedPe32>> g_by_path;  // loaded once per file

LoadedPe32* ImageAt(const void* p) {
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  for (LoadedPe32* image : g_images) {
    if (image->Contains(p)) return image;
  }
  return nullptr;
}

// The thread information block, its process block and the module TLS
// pointers it holds: one for the process (the module is driven by one thread
// at a time).
alignas(16) uint8_t g_teb[0x1000];
alignas(16) uint8_t g_peb[0x1000];
void* g_tls_blocks[64];
thread_local uint32_t g_last_error = 0;

void PutTeb(uint32_t offset, uint32_t value) { std::memcpy(g_teb + offset, &value, 4); }

// Loads %fs with a segment over the thread information block, as Windows
// gives every thread; under qemu-i386 the segment survives fork().
void LoadFs() {
  static int selector = -1;
  if (selector < 0) {
    int stack_marker = 0;
    const uint32_t stack_base = (reinterpret_cast<uintptr_t>(&stack_marker) + 0x10000) & ~uint32_t{0xfff};
    PutTeb(0x00, 0xffffffffu);  // no structured exception handler
    PutTeb(0x04, stack_base);   // the start-up code uses it as its thread's identity
    PutTeb(0x08, stack_base - (1u << 20));
    PutTeb(0x18, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_teb)));  // the block's own address
    PutTeb(0x20, static_cast<uint32_t>(::getpid()));
    PutTeb(0x24, static_cast<uint32_t>(::syscall(SYS_gettid)));
    PutTeb(0x2c, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_tls_blocks)));
    PutTeb(0x30, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_peb)));
    struct user_desc d {};
    d.entry_number = static_cast<unsigned>(-1);
    d.base_addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_teb));
    d.limit = sizeof g_teb - 1;
    d.seg_32bit = 1;
    d.useable = 1;
    if (::syscall(SYS_set_thread_area, &d) != 0) {
      throw std::runtime_error(std::string("cannot give the module its thread information block: set_thread_area: ") +
                               std::strerror(errno));
    }
    selector = static_cast<int>(d.entry_number * 8 + 3);
  }
  const uint16_t fs = static_cast<uint16_t>(selector);
  asm volatile("movw %0, %%fs" : : "r"(fs));
}

int PosixProtection(uint32_t page) {
  switch (page) {
    case 0x02: return PROT_READ;                             // PAGE_READONLY
    case 0x04: case 0x08: return PROT_READ | PROT_WRITE;     // PAGE_READWRITE, PAGE_WRITECOPY
    case 0x10: case 0x20: return PROT_READ | PROT_EXEC;      // PAGE_EXECUTE, PAGE_EXECUTE_READ
    case 0x40: case 0x80: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return PROT_NONE;                               // PAGE_NOACCESS and anything unknown
  }
}

uint32_t PageProtectionOfSection(uint32_t characteristics) {
  const bool x = characteristics & 0x20000000u, r = characteristics & 0x40000000u, w = characteristics & 0x80000000u;
  if (x) return w ? 0x40 : 0x20;
  if (w) return 0x04;
  return r ? 0x02 : 0x01;
}

// --- KERNEL32 ---

// A critical section's record (24 bytes) holds our mutex in its first field.
struct WinCriticalSection {
  std::recursive_mutex* mutex;
  uint32_t rest[5];
};

void TALVOR_WINAPI Win_InitializeCriticalSection(WinCriticalSection* cs) {
  std::memset(cs, 0, sizeof *cs);
  cs->mutex = new (std::nothrow) std::recursive_mutex;
}
void TALVOR_WINAPI Win_DeleteCriticalSection(WinCriticalSection* cs) {
  delete cs->mutex;
  cs->mutex = nullptr;
}
void TALVOR_WINAPI Win_EnterCriticalSection(WinCriticalSection* cs) {
  if (cs->mutex != nullptr) cs->mutex->lock();
}
void TALVOR_WINAPI Win_LeaveCriticalSection(WinCriticalSection* cs) {
  if (cs->mutex != nullptr) cs->mutex->unlock();
}
uint32_t TALVOR_WINAPI Win_GetLastError() { return g_last_error; }
void TALVOR_WINAPI Win_Sleep(uint32_t ms) { ::usleep(static_cast<useconds_t>(ms) * 1000u); }

// Nothing here allocates thread slots (the module imports no TlsAlloc): every
// slot reads as empty.
void* TALVOR_WINAPI Win_TlsGetValue(uint32_t index) {
  g_last_error = index < 1088 ? 0 : 87;  // ERROR_INVALID_PARAMETER
  return nullptr;
}

void* TALVOR_WINAPI Win_GetModuleHandleA(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  if (name == nullptr) {
    // The program's own handle; no image of this loader is the program.
    g_last_error = 0;
    return g_peb;
  }
  for (LoadedPe32* image : g_images) {
    if (Lower(image->file_name) == Lower(name)) return image->base;
  }
  g_last_error = 126;  // ERROR_MOD_NOT_FOUND
  return nullptr;
}
void* TALVOR_WINAPI Win_LoadLibraryA(const char* name) {
  // Only a module already loaded is "found": this loader loads no DLL on the
  // module's behalf.
  if (name != nullptr) {
    if (void* h = Win_GetModuleHandleA(name)) return h;
  }
  g_last_error = 126;
  return nullptr;
}
int TALVOR_WINAPI Win_FreeLibrary(void*) { return 1; }
void* TALVOR_WINAPI Win_GetProcAddress(void* module, const char* name) {
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  if (reinterpret_cast<uintptr_t>(name) > 0xffff) {  // not an ordinal
    for (LoadedPe32* image : g_images) {
      if (image->base != module) continue;
      const uint32_t rva =
          FindPe32Export(image->base, image->size, image->info.export_rva, image->info.export_size, name);
      if (rva != 0) return image->base + rva;
    }
  }
  g_last_error = 127;  // ERROR_PROC_NOT_FOUND
  return nullptr;
}

struct WinMemoryInfo {  // MEMORY_BASIC_INFORMATION, 32-bit
  void* base;
  void* allocation_base;
  uint32_t allocation_protect;
  uint32_t region_size;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
};

uint32_t TALVOR_WINAPI Win_VirtualQuery(const void* address, WinMemoryInfo* info, uint32_t length) {
  LoadedPe32* image = ImageAt(address);
  if (image == nullptr || info == nullptr || length < sizeof(WinMemoryInfo)) {
    g_last_error = 87;
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  const uint32_t first = static_cast<uint32_t>(static_cast<const uint8_t*>(address) - image->base) / kPageSize;
  uint32_t last = first;
  while (last + 1 < image->page_protection.size() &&
         image->page_protection[last + 1] == image->page_protection[first]) {
    ++last;
  }
  info->base = image->base + first * kPageSize;
  info->allocation_base = image->base;
  info->allocation_protect = 0x80;  // PAGE_EXECUTE_WRITECOPY, as for every image
  info->region_size = (last - first + 1) * kPageSize;
  info->state = 0x1000;    // MEM_COMMIT
  info->protect = image->page_protection[first];
  info->type = 0x1000000;  // MEM_IMAGE
  return sizeof(WinMemoryInfo);
}

int TALVOR_WINAPI Win_VirtualProtect(void* address, uint32_t size, uint32_t protection, uint32_t* old) {
  LoadedPe32* image = ImageAt(address);
  if (image == nullptr || size == 0 || !image->Contains(address, size) || old == nullptr) {
    g_last_error = 487;  // ERROR_INVALID_ADDRESS
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  const uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(address) - image->base);
  const uint32_t first = offset / kPageSize, end = (offset + size + kPageSize - 1) / kPageSize;
  if (::mprotect(image->base + first * kPageSize, (end - first) * kPageSize, PosixProtection(protection)) != 0) {
    g_last_error = 87;
    return 0;
  }
  *old = image->page_protection[first];
  for (uint32_t p = first; p < end; ++p) image->page_protection[p] = protection;
  return 1;
}

// --- msvcrt ---

// msvcrt's FILE is 32 bytes on i386; the module writes to entries 1 and 2
// (stdout and stderr) only.
struct WinFile {
  uint8_t bytes[32];
};
WinFile Win__iob[3];

FILE* HostStream(const WinFile* stream) {
  if (stream == &Win__iob[1]) return stdout;
  if (stream == &Win__iob[2]) return stderr;
  return nullptr;
}

std::recursive_mutex g_crt_locks[64];  // msvcrt's numbered locks

void TALVOR_WINCDECL Win__lock(int n) { g_crt_locks[static_cast<unsigned>(n) % 64].lock(); }
void TALVOR_WINCDECL Win__unlock(int n) { g_crt_locks[static_cast<unsigned>(n) % 64].unlock(); }
void TALVOR_WINCDECL Win__initterm(void (**begin)(), void (**end)()) {
  for (; begin < end; ++begin) {
    if (*begin != nullptr) (*begin)();
  }
}
[[noreturn]] void TALVOR_WINCDECL Win__amsg_exit(int code) {
  std::fprintf(stderr, "talvor-panel: the module's C runtime stopped with error R6%03d\n", code);
  std::abort();
}
[[noreturn]] void TALVOR_WINCDECL Win_abort() {
  std::fprintf(stderr, "talvor-panel: the module called abort()\n");
  std::abort();
}
void* TALVOR_WINCDECL Win_calloc(size_t n, size_t size) { return std::calloc(n, size); }
void TALVOR_WINCDECL Win_free(void* p) { std::free(p); }
void* TALVOR_WINCDECL Win_realloc(void* p, size_t size) { return std::realloc(p, size); }
size_t TALVOR_WINCDECL Win_strlen(const char* s) { return std::strlen(s); }
int TALVOR_WINCDECL Win_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
size_t TALVOR_WINCDECL Win_fwrite(const void* data, size_t size, size_t n, WinFile* stream) {
  FILE* out = HostStream(stream);
  return out != nullptr ? std::fwrite(data, size, n, out) : 0;
}
// On i386 both C runtimes pass a va_list as a pointer to the arguments on the
// stack, and the module formats only its error reports (%s, %d, %p, %x).
int TALVOR_WINCDECL Win_vfprintf(WinFile* stream, const char* format, va_list args) {
  FILE* out = HostStream(stream);
  return out != nullptr ? std::vfprintf(out, format, args) : -1;
}

// --- WINMM ---

int TALVOR_WINAPI Win_sndPlaySoundA(const char* name, uint32_t flags) { return ::sndPlaySoundA(name, flags); }

void* ProvidedAddress(const std::string& dll, const std::string& function) {
  struct Entry {
    const char* dll;
    const char* function;
    void* address;
  };
#define TALVOR_PE32_ENTRY(dll, fn) {dll, #fn, reinterpret_cast<void*>(&Win_##fn)},
  static const Entry kEntries[] = {TALVOR_PE32_IMPORTS(TALVOR_PE32_ENTRY)};
#undef TALVOR_PE32_ENTRY
  for (const Entry& e : kEntries) {
    if (Lower(dll) == Lower(e.dll) && function == e.function) return e.address;
  }
  return nullptr;
}

using DllEntry = int(__attribute__((stdcall)) *)(void* instance, uint32_t reason, void* reserved);

// The TLS callbacks' addresses, read from the mapped (relocated) image.
std::vector<DllEntry> TlsCallbacks(const LoadedPe32& image) {
  std::vector<DllEntry> out;
  if (image.info.tls_rva == 0) return out;
  uint32_t list = 0;
  std::memcpy(&list, image.base + image.info.tls_rva + 12, 4);
  for (uint32_t at = list; at != 0; at += 4) {
    uint32_t fn = 0;
    if (!image.Contains(reinterpret_cast<void*>(at), 4)) break;
    std::memcpy(&fn, reinterpret_cast<void*>(at), 4);
    if (fn == 0 || !image.Contains(reinterpret_cast<void*>(fn))) break;
    out.push_back(reinterpret_cast<DllEntry>(fn));
  }
  return out;
}

std::shared_ptr<LoadedPe32> LoadPe32(const std::string& path) {
  char resolved[PATH_MAX];
  const std::string key = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  if (auto it = g_by_path.find(key); it != g_by_path.end()) {
    if (auto loaded = it->second.lock()) return loaded;
  }

  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read module " + path);
  Pe32Image info = ReadPe32Image(file, path);

  auto image = std::make_shared<LoadedPe32>();
  image->key = key;
  const size_t slash = path.find_last_of('/');
  image->file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  image->size = static_cast<uint32_t>((info.image.size() + kPageSize - 1) / kPageSize * kPageSize);
  void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(info.preferred_base));
  void* at = ::mmap(want, image->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::runtime_error("cannot map module " + path + ": " + std::strerror(errno));
  image->base = static_cast<uint8_t*>(at);
  if (at != want && !info.relocatable) {
    ::munmap(at, image->size);
    image->base = nullptr;
    throw std::runtime_error(path + ": its base " + Hex(info.preferred_base) +
                             " is taken and it has no relocations");
  }
  std::memcpy(image->base, info.image.data(), info.image.size());
  const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at) - info.preferred_base);
  for (uint32_t rva : info.highlow_fixups) {
    uint32_t word = 0;
    std::memcpy(&word, image->base + rva, 4);
    word += delta;
    std::memcpy(image->base + rva, &word, 4);
  }
  for (const Pe32Import& imp : info.imports) {
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ProvidedAddress(imp.dll, imp.function)));
    std::memcpy(image->base + imp.slot_rva, &address, 4);
  }
  info.image.clear();
  info.image.shrink_to_fit();
  image->info = std::move(info);

  // Headers read-only, each section as it asks; what lies between, read-only.
  image->page_protection.assign(image->size / kPageSize, 0x02);
  if (image->info.section_alignment >= kPageSize) {
    for (const Pe32Section& s : image->info.sections) {
      const uint32_t protection = PageProtectionOfSection(s.characteristics);
      for (uint32_t p = s.rva / kPageSize; p < (s.rva + s.size + kPageSize - 1) / kPageSize; ++p) {
        image->page_protection[p] = protection;
      }
    }
  } else {
    image->page_protection.assign(image->size / kPageSize, 0x40);  // sections share pages: all of it
  }
  for (uint32_t p = 0; p < image->page_protection.size(); ++p) {
    if (::mprotect(image->base + p * kPageSize, kPageSize, PosixProtection(image->page_protection[p])) != 0) {
      throw std::runtime_error("cannot protect module " + path + ": " + std::strerror(errno));
    }
  }

  g_images.push_back(image.get());
  image->Attach(path);
  g_by_path[key] = image;
  return image;
}

}  // namespace

void LoadedPe32::Attach(const std::string& path) {
  LoadFs();
  if (info.tls_rva != 0) {
    uint32_t start = 0, end = 0, index_at = 0, zero_fill = 0;
    std::memcpy(&start, base + info.tls_rva, 4);
    std::memcpy(&end, base + info.tls_rva + 4, 4);
    std::memcpy(&index_at, base + info.tls_rva + 8, 4);
    std::memcpy(&zero_fill, base + info.tls_rva + 16, 4);
    if (end < start || (start != end && !Contains(reinterpret_cast<void*>(start), end - start)) ||
        !Contains(reinterpret_cast<void*>(index_at), 4) || zero_fill > (16u << 20)) {
      throw std::runtime_error(path + ": its TLS directory points outside the image");
    }
    for (int i = 0; i < 64 && tls_index < 0; ++i) {
      if (g_tls_blocks[i] == nullptr) tls_index = i;
    }
    if (tls_index < 0) throw std::runtime_error(path + ": no TLS index left");
    tls_block = std::calloc(size_t{end - start} + zero_fill + 1, 1);
    if (tls_block == nullptr) throw std::bad_alloc();
    std::memcpy(tls_block, reinterpret_cast<void*>(start), end - start);
    g_tls_blocks[tls_index] = tls_block;
    const uint32_t index = static_cast<uint32_t>(tls_index);
    std::memcpy(reinterpret_cast<void*>(index_at), &index, 4);
  }
  attached = true;
  for (DllEntry callback : TlsCallbacks(*this)) callback(base, kDllProcessAttach, nullptr);
  if (info.entry_rva != 0) {
    const auto entry = reinterpret_cast<DllEntry>(base + info.entry_rva);
    if (entry(base, kDllProcessAttach, nullptr) == 0) {
      throw std::runtime_error(path + ": its DllMain refused DLL_PROCESS_ATTACH");  // ~LoadedPe32 detaches it
    }
  }
}

void LoadedPe32::Detach() {
  if (!attached) return;
  attached = false;
  LoadFs();
  for (DllEntry callback : TlsCallbacks(*this)) callback(base, kDllProcessDetach, nullptr);
  if (info.entry_rva != 0) reinterpret_cast<DllEntry>(base + info.entry_rva)(base, kDllProcessDetach, nullptr);
}

LoadedPe32::~LoadedPe32() {
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  Detach();
  if (tls_index >= 0) g_tls_blocks[tls_index] = nullptr;
  std::free(tls_block);
  g_images.erase(std::remove(g_images.begin(), g_images.end(), this), g_images.end());
  if (auto it = g_by_path.find(key); it != g_by_path.end() && it->second.expired()) g_by_path.erase(it);
  if (base != nullptr) ::munmap(base, size);
}

#define TALVOR_PE32_LOADER 1
#else
#define TALVOR_PE32_LOADER 0
#endif

#if defined(_WIN32)
// Windows: the module is a DLL; its bitmaps are RT_BITMAP resources
// (language 0x409) whose bytes start at the BITMAPINFOHEADER.

}  // namespace talvor

// The emulator's recorder of the module's sounds (session.cpp).
extern "C" int __stdcall TalvorSndPlaySound(const char* name, uint32_t flags);

namespace talvor {
namespace {

// Points the loaded module's import of WINMM.dll!sndPlaySoundA at the
// emulator's recorder, so that what the module plays is recorded (and
// resolved against the emulator's Sound folder) instead of played by Windows.
void RedirectSoundImport(HMODULE module) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  for (size_t offset : FindImportSlots(base, nt->OptionalHeader.SizeOfImage, "WINMM.dll", "sndPlaySoundA")) {
    void** slot = reinterpret_cast<void**>(base + offset);
    DWORD old = 0;
    if (!::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) {
      throw std::runtime_error("cannot redirect the module's sndPlaySoundA import: error " +
                               std::to_string(::GetLastError()));
    }
    *slot = reinterpret_cast<void*>(&TalvorSndPlaySound);
    ::VirtualProtect(slot, sizeof *slot, old, &old);
  }
}

}  // namespace

void ModuleFile::Open(const std::string& path) {
  std::string windows_path = path;  // LoadLibrary wants backslashes
  for (char& c : windows_path) c = c == '/' ? '\\' : c;
  HMODULE module = ::LoadLibraryA(windows_path.c_str());
  if (module == nullptr) {
    throw std::runtime_error("cannot load module " + path + ": error " + std::to_string(::GetLastError()));
  }
  handle_ = module;
  try {
    RedirectSoundImport(module);
  } catch (...) {
    ::FreeLibrary(module);
    handle_ = nullptr;
    throw;
  }
}

void ModuleFile::Close() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* ModuleFile::Symbol(const char* name) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string ModuleFile::BitmapSource() const { return "the resources of " + path_; }

bool ModuleFile::HasBitmap(uint32_t id) const {
  return ::FindResourceExA(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(2) /* RT_BITMAP */,
                           MAKEINTRESOURCEA(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) != nullptr;
}

BitmapBytes ModuleFile::ReadBitmap(uint32_t id) const {
  HMODULE module = static_cast<HMODULE>(handle_);
  HRSRC res = ::FindResourceExA(module, MAKEINTRESOURCEA(2) /* RT_BITMAP */, MAKEINTRESOURCEA(id),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (res == nullptr) {
    throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " is not in " + BitmapSource());
  }
  HGLOBAL loaded = ::LoadResource(module, res);
  const DWORD size = ::SizeofResource(module, res);
  const auto* bytes = static_cast<const uint8_t*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
  if (bytes == nullptr) {
    throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " cannot be read from " + BitmapSource());
  }
  BitmapBytes out;
  out.data.assign(bytes, bytes + size);
  out.has_file_header = false;
  return out;
}

#else
// POSIX: the module is a shared object; its bitmaps are files beside it.

void ModuleFile::Open(const std::string& path) {
  bitmap_dir_ = BitmapDirFor(path);
  if (IsWindowsModuleFile(path)) {
#if TALVOR_PE32_LOADER
    pe_ = LoadPe32(path);
    bitmap_dir_.clear();
    return;
#else
    throw NeedsThe32BitBuild(path + " is a 32-bit Windows module, whose code a " +
                             std::to_string(8 * sizeof(void*)) + "-bit process cannot run");
#endif
  }
  // A path without a slash would make dlopen search the library path.
  const std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW: an unresolved symbol is reported here, not at its first call.
  handle_ = ::dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    throw std::runtime_error("cannot load module " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
}

void ModuleFile::Close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
  pe_.reset();  // DllMain's detach, then the image unmapped
}

void* ModuleFile::Symbol(const char* name) const {
#if TALVOR_PE32_LOADER
  if (pe_) {
    const uint32_t rva = FindPe32Export(pe_->base, pe_->size, pe_->info.export_rva, pe_->info.export_size, name);
    return rva != 0 ? pe_->base + rva : nullptr;
  }
#endif
  ::dlerror();
  return ::dlsym(handle_, name);
}

std::string ModuleFile::BitmapSource() const { return pe_ ? "the resources of " + path_ : bitmap_dir_ + "/"; }

#if TALVOR_PE32_LOADER
namespace {
// RT_BITMAP, language 0x409 (English, United States), as LoadLibrary's callers find them.
bool FindBitmapResource(const LoadedPe32& pe, uint32_t id, uint32_t& rva, uint32_t& size) {
  return FindPe32Resource(pe.base, pe.size, pe.info.resource_rva, 2, id, 0x409, rva, size);
}
}  // namespace
#endif

bool ModuleFile::HasBitmap(uint32_t id) const {
#if TALVOR_PE32_LOADER
  if (pe_) {
    uint32_t rva = 0, size = 0;
    return FindBitmapResource(*pe_, id, rva, size);
  }
#endif
  return FileExists(bitmap_dir_ + "/" + BitmapHexName(id) + ".bmp");
}

BitmapBytes ModuleFile::ReadBitmap(uint32_t id) const {
#if TALVOR_PE32_LOADER
  if (pe_) {
    uint32_t rva = 0, size = 0;
    if (!FindBitmapResource(*pe_, id, rva, size)) {
      throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " is not in " + BitmapSource());
    }
    BitmapBytes out;
    out.data.assign(pe_->base + rva, pe_->base + rva + size);
    out.has_file_header = false;
    return out;
  }
#endif
  const std::string file = bitmap_dir_ + "/" + BitmapHexName(id) + ".bmp";
  if (!FileExists(file)) {
    throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " is not shipped: no " + BitmapHexName(id) +
                             ".bmp in " + BitmapSource());
  }
  std::ifstream in(file, std::ios::binary);
  BitmapBytes out;
  out.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " cannot be read: " + file);
  out.has_file_header = true;
  return out;
}

#endif

}  // namespace talvor
