/*
 * Maps a PE32 module into this process and runs it in place: one copy per resolved file, shared
 * through weak_ptr while any owner holds it. LoadPe32 copies the laid-out image into an anonymous
 * mapping near its preferred base, adds the relocation distance, fills import slots from the
 * resolver, sets up TLS, applies page protections, then registers the image and calls its TLS
 * callbacks and DllMain with %fs over a process-wide thread block. The destructor reverses each
 * step under the same lock. Every global here is changed only under g_images_mutex.
 */
#include "emulator/load/pe_runtime.h"

#include "emulator/files/file_bytes.h"
#include "emulator/files/files.h"

#if TALVOR_PE32_LOADER

#include <asm/ldt.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace talvor {

namespace {

constexpr uint32_t kPageSize = kPe32PageSize;
constexpr uint32_t kDllProcessDetach = 0, kDllProcessAttach = 1;

// Recursive because a failed Attach destroys the image, and runs its destructor, while LoadPe32
// still holds this lock.
std::recursive_mutex g_images_mutex;
std::vector<LoadedPe32*> g_images;                          // every mapped image
// Weak, so the map never keeps a module alive; the destructor drops the entry once it has expired.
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

void PutTeb(uint32_t offset, uint32_t value) { std::memcpy(g_teb + offset, &value, 4); }

// Loads %fs with a segment over the thread information block, as Windows
// gives every thread; under qemu-i386 the segment survives fork().
void LoadFs() {
  // set_thread_area runs once per process; later calls only reload %fs with the saved selector.
  static int selector = -1;
  if (selector < 0) {
    int stack_marker = 0;
    // Takes a point 64 KiB above this frame, rounded down to a page: a marker at 0xbffe1234 gives
    // 0xbfff1000, with the stack limit 1 MiB below it.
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
    // -1 asks the kernel to choose a free TLS descriptor slot and write its number back.
    d.entry_number = static_cast<unsigned>(-1);
    d.base_addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_teb));
    d.limit = sizeof g_teb - 1;
    d.seg_32bit = 1;
    d.useable = 1;
    if (::syscall(SYS_set_thread_area, &d) != 0) {
      throw std::runtime_error(std::string("cannot give the module its thread information block: set_thread_area: ") +
                               std::strerror(errno));
    }
    // Index times 8, table bit 0 (GDT), privilege 3: slot 12 gives selector 0x63.
    selector = static_cast<int>(d.entry_number * 8 + 3);
  }
  const uint16_t fs = static_cast<uint16_t>(selector);
  asm volatile("movw %0, %%fs" : : "r"(fs));
}

// Turns the section's execute, read and write bits into a PAGE_ value: execute with write gives
// 0x40, execute alone 0x20 even without read, write 0x04, read 0x02, none 0x01, which
// PosixProtection maps to PROT_NONE.
uint32_t PageProtectionOfSection(uint32_t characteristics) {
  const bool x = characteristics & 0x20000000u, r = characteristics & 0x40000000u, w = characteristics & 0x80000000u;
  if (x) return w ? 0x40 : 0x20;
  if (w) return 0x04;
  return r ? 0x02 : 0x01;
}

using DllEntry = int(__attribute__((stdcall)) *)(void* instance, uint32_t reason, void* reserved);

// The TLS callbacks, in the mapped image.
std::vector<DllEntry> TlsCallbacks(const LoadedPe32& image) {
  std::vector<DllEntry> out;
  for (uint32_t rva : image.info.tls.callbacks) out.push_back(reinterpret_cast<DllEntry>(image.base + rva));
  return out;
}

// Zeroed, read-only pages mapped after the image: the host reads records
// through the module's exports (a gauge table runs on to its null entry),
// and a record at the image's end reads zeros there, not unmapped memory.
constexpr uint32_t kGuardSize = 4 * kPageSize;

}  // namespace

std::shared_ptr<LoadedPe32> LoadPe32(const std::string& path, Pe32Resolver resolve) {
  char resolved[PATH_MAX];
  // Keyed by the resolved path so that two spellings of one file share a load; if realpath fails
  // the path is used as given.
  const std::string key = ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  if (auto it = g_by_path.find(key); it != g_by_path.end()) {
    // A lapsed entry falls through to a fresh load, which overwrites it below.
    if (auto loaded = it->second.lock()) return loaded;
  }

  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, file)) throw std::runtime_error("cannot read module " + path);
  Pe32Image info = ReadPe32Image(file, path);

  auto image = std::make_shared<LoadedPe32>();
  image->key = key;
  const size_t slash = path.find_last_of('/');
  image->file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Rounded up to whole pages: 0x12345 bytes map as 0x13000.
  image->size = static_cast<uint32_t>((info.image.size() + kPageSize - 1) / kPageSize * kPageSize);
  void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(info.preferred_base));
  // Without MAP_FIXED the base is only a hint. The guard pages come from the same call, so they
  // directly follow the image.
  void* at = ::mmap(want, image->size + kGuardSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::runtime_error("cannot map module " + path + ": " + std::strerror(errno));
  image->base = static_cast<uint8_t*>(at);
  if (at != want && !info.relocatable) {
    ::munmap(at, image->size + kGuardSize);
    // Cleared so that the destructor does not unmap it a second time.
    image->base = nullptr;
    throw std::runtime_error(path + ": its base " + Hex(info.preferred_base) +
                             " is taken and it has no relocations");
  }
  std::memcpy(image->base, info.image.data(), info.image.size());
  // Wraps modulo 2^32: preferred 0x10000000 mapped at 0x08000000 gives 0xf8000000, turning a word
  // of 0x10001234 into 0x08001234.
  const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at) - info.preferred_base);
  for (uint32_t rva : info.highlow_fixups) {
    uint32_t word = 0;
    std::memcpy(&word, image->base + rva, 4);
    word += delta;
    std::memcpy(image->base + rva, &word, 4);
  }
  for (const Pe32Import& imp : info.imports) {
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(resolve(imp.dll, imp.function)));
    std::memcpy(image->base + imp.slot_rva, &address, 4);
  }
  // The file's copy is dropped before the move; the mapping now holds the image.
  info.image.clear();
  info.image.shrink_to_fit();
  image->info = std::move(info);
  // Written before the protections are set: the index may lie in read-only data.
  image->SetUpTls(path);

  // Headers read-only, each section as it asks; what lies between, read-only.
  image->page_protection.assign(image->size / kPageSize, 0x02);
  // With sections closer than a page, per-section protection would clash on shared pages, so the
  // whole image is made readable, writable and executable.
  if (image->info.section_alignment >= kPageSize) {
    for (const Pe32Section& s : image->info.sections) {
      const uint32_t protection = PageProtectionOfSection(s.characteristics);
      // A section at 0x1000 of size 0x1800 covers pages 1 and 2. Where two sections share a page,
      // the later one's protection wins.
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
  if (::mprotect(image->base + image->size, kGuardSize, PROT_READ) != 0) {
    throw std::runtime_error("cannot protect module " + path + ": " + std::strerror(errno));
  }

  // Registered before Attach, so Pe32ImageAt finds the image while its callbacks and DllMain run;
  // if Attach throws, the destructor removes it again.
  g_images.push_back(image.get());
  image->Attach(path);
  // Only a module whose attach succeeded is recorded for reuse.
  g_by_path[key] = image;
  return image;
}

std::recursive_mutex& Pe32ImagesMutex() { return g_images_mutex; }
// Returns the shared vector itself; walk it while holding Pe32ImagesMutex, as every change to it
// is made under that lock.
const std::vector<LoadedPe32*>& Pe32Images() { return g_images; }
LoadedPe32* Pe32ImageAt(const void* p) { return ImageAt(p); }
void* Pe32ProcessBlock() { return g_peb; }

int PosixProtection(uint32_t page) {
  switch (page) {
    case 0x02: return PROT_READ;                             // PAGE_READONLY
    case 0x04: case 0x08: return PROT_READ | PROT_WRITE;     // PAGE_READWRITE, PAGE_WRITECOPY
    case 0x10: case 0x20: return PROT_READ | PROT_EXEC;      // PAGE_EXECUTE, PAGE_EXECUTE_READ
    case 0x40: case 0x80: return PROT_READ | PROT_WRITE | PROT_EXEC;
    // Write-copy becomes plain read-write above because the mapping is already private.
    default: return PROT_NONE;                               // PAGE_NOACCESS and anything unknown
  }
}

void LoadedPe32::SetUpTls(const std::string& path) {
  if (info.tls_rva == 0) return;
  // Takes the lowest free slot of the 64 that TEB offset 0x2c points at.
  for (int i = 0; i < 64 && tls_index < 0; ++i) {
    if (g_tls_blocks[i] == nullptr) tls_index = i;
  }
  if (tls_index < 0) throw std::runtime_error(path + ": no TLS index left");
  // One spare byte keeps the request nonzero when the template and zero fill are both empty, so a
  // null result always means failure.
  tls_block = std::calloc(size_t{info.tls.data_size} + info.tls.zero_fill + 1, 1);
  if (tls_block == nullptr) throw std::bad_alloc();
  // Copied from the mapping after relocation, so pointers in the template already hold their moved
  // values.
  if (info.tls.data_size != 0) std::memcpy(tls_block, base + info.tls.data_rva, info.tls.data_size);
  g_tls_blocks[tls_index] = tls_block;
  const uint32_t index = static_cast<uint32_t>(tls_index);
  std::memcpy(base + info.tls.index_rva, &index, 4);
}

void LoadedPe32::Attach(const std::string& path) {
  LoadFs();
  // Set before the callbacks run, so if DllMain refuses, the destructor still sends it
  // DLL_PROCESS_DETACH.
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
  // Makes detaching happen at most once.
  if (!attached) return;
  attached = false;
  LoadFs();
  for (DllEntry callback : TlsCallbacks(*this)) callback(base, kDllProcessDetach, nullptr);
  if (info.entry_rva != 0) reinterpret_cast<DllEntry>(base + info.entry_rva)(base, kDllProcessDetach, nullptr);
}

LoadedPe32::~LoadedPe32() {
  std::lock_guard<std::recursive_mutex> lock(g_images_mutex);
  Detach();
  // Frees the slot for a later module's TLS.
  if (tls_index >= 0) g_tls_blocks[tls_index] = nullptr;
  std::free(tls_block);
  g_images.erase(std::remove(g_images.begin(), g_images.end(), this), g_images.end());
  // Erased only when expired: a newer load of the same file may already have replaced the entry.
  if (auto it = g_by_path.find(key); it != g_by_path.end() && it->second.expired()) g_by_path.erase(it);
  // base is null when the mapping was refused for lack of relocations.
  if (base != nullptr) ::munmap(base, size + kGuardSize);
}

}  // namespace talvor

#endif  // TALVOR_PE32_LOADER
