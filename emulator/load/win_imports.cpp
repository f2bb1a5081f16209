#include "emulator/load/win_imports.h"

#if TALVOR_PE32_LOADER

#include "emulator/files/files.h"
#include "emulator/load/pe32_provided.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

// The emulator's recorder of the module's sounds (session.cpp).
extern "C" int sndPlaySoundA(const char* name, uint32_t flags);

namespace talvor {

// Entered from the module's code: Windows calling conventions, and a stack
// that may be aligned to 4 bytes only.
#define TALVOR_WINAPI __attribute__((stdcall, force_align_arg_pointer))
#define TALVOR_WINCDECL __attribute__((cdecl, force_align_arg_pointer))

namespace {

constexpr uint32_t kPageSize = kPe32PageSize;
thread_local uint32_t g_last_error = 0;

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
  std::lock_guard<std::recursive_mutex> lock(Pe32ImagesMutex());
  if (name == nullptr) {
    // The program's own handle; no image of this loader is the program.
    g_last_error = 0;
    return Pe32ProcessBlock();
  }
  for (LoadedPe32* image : Pe32Images()) {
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
  std::lock_guard<std::recursive_mutex> lock(Pe32ImagesMutex());
  if (reinterpret_cast<uintptr_t>(name) > 0xffff) {  // not an ordinal
    for (LoadedPe32* image : Pe32Images()) {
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
  LoadedPe32* image = Pe32ImageAt(address);
  if (image == nullptr || info == nullptr || length < sizeof(WinMemoryInfo)) {
    g_last_error = 87;
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(Pe32ImagesMutex());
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
  LoadedPe32* image = Pe32ImageAt(address);
  if (image == nullptr || size == 0 || !image->Contains(address, size) || old == nullptr) {
    g_last_error = 487;  // ERROR_INVALID_ADDRESS
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(Pe32ImagesMutex());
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

}  // namespace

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


}  // namespace talvor

#endif  // TALVOR_PE32_LOADER
