// A module file becomes a loaded module: the private copy, then dlopen,
// LoadLibrary, or on 32-bit x86 Linux our own PE32 loader; and the bitmaps
// read from beside the shared object or from the Windows module's resources.
#include "emulator/load/module_loader.h"

#include "emulator/files/file_bytes.h"
#include "emulator/files/files.h"
#include "emulator/load/pe_imports.h"
#include "emulator/load/pe_runtime.h"
#include "emulator/load/win_imports.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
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

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(GetCurrentProcessId());
#else
  return static_cast<long>(getpid());
#endif
}

// A fresh folder for a private copy: a name no earlier copy of this process
// or another one took. It names the process, so that a copy left by one
// that was killed can be told and removed (RemoveStaleModuleCopies).
std::filesystem::path NewCopyFolder() {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = ".";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "talvor-module-%ld-%u-%x", ProcessId(), counter.fetch_add(1), random());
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

void RemoveStaleModuleCopies() {
#if !defined(_WIN32)
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return;
  const std::string prefix = "talvor-module-";
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    // talvor-module-PID-N-R: only a name of this form, of a process gone.
    long pid = 0;
    unsigned n = 0, r = 0;
    char end = 0;
    if (std::sscanf(name.c_str() + prefix.size(), "%ld-%u-%x%c", &pid, &n, &r, &end) != 3 || pid <= 0) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
#endif
}

bool IsWindowsModuleFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char mz[2] = {0, 0};
  return in.read(mz, 2) && mz[0] == 'M' && mz[1] == 'Z';
}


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
    pe_ = LoadPe32(path, &ProvidedAddress);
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
  BitmapBytes out;
  if (!ReadFileBytes(file, out.data)) throw std::runtime_error("bitmap 0x" + BitmapHexName(id) + " cannot be read: " + file);
  out.has_file_header = true;
  return out;
}

#endif

}  // namespace talvor
