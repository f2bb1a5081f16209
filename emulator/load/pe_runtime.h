// 32-bit x86 Linux: a Windows module mapped and run in this process by a
// loader of our own. It maps the image (relocating it when its preferred base
// is taken), binds its imports to the functions a resolver names, sets each
// section's protection, gives it a thread information block through %fs (its
// C runtime's start-up reads it), sets up its TLS and calls its DllMain. The
// module's code runs on whichever thread calls it; nothing of it uses %fs but
// DllMain and the TLS callbacks, which are entered with %fs loaded.
#pragma once

#include "emulator/load/pe_image.h"

#if defined(__i386__) && defined(__linux__)
#define TALVOR_PE32_LOADER 1

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvor {

constexpr uint32_t kPe32PageSize = 4096;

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
  void SetUpTls(const std::string& path);  // the module's TLS index and its block
  void Attach(const std::string& path);
  void Detach();
  bool Contains(const void* p, size_t n = 1) const {
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a - b < size && n <= size - (a - b);
  }
};

// The address a module's import is bound to; null for one not provided.
using Pe32Resolver = void* (*)(const std::string& dll, const std::string& function);

// Loads the module at `path`, or shares the image already loaded from that
// file. Throws std::runtime_error naming the file.
std::shared_ptr<LoadedPe32> LoadPe32(const std::string& path, Pe32Resolver resolve);

// Every mapped image, for the Windows functions that look modules up; hold
// the mutex while walking them.
std::recursive_mutex& Pe32ImagesMutex();
const std::vector<LoadedPe32*>& Pe32Images();
LoadedPe32* Pe32ImageAt(const void* p);
// The process environment block, which stands for the program's own handle.
void* Pe32ProcessBlock();
// The mprotect() flags of a PAGE_* protection.
int PosixProtection(uint32_t page);

}  // namespace talvor

#else
#define TALVOR_PE32_LOADER 0
#endif
