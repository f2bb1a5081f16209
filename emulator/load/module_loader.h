// Opening a gauge module file and reading the bitmaps it ships: the one
// interface through which the emulator asks how a platform loads a module
// (dlopen on POSIX, LoadLibrary on Windows, and on 32-bit x86 Linux a loader
// of its own for the Windows module, so that the very .gau that ships runs
// here: pe_image, pe_runtime, win_imports).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvor {

// A bitmap's bytes as the module ships them: a .bmp file (with its 14-byte
// file header) beside a shared object, or RT_BITMAP resource bytes (starting
// at the info header) inside a Windows module.
struct BitmapBytes {
  std::vector<uint8_t> data;
  bool has_file_header = true;
};

class ModuleFile {
 public:
  // Loads the file; throws std::runtime_error naming the path and the reason.
  explicit ModuleFile(const std::string& path);
  // With `private_copy`, loads a copy of the file (and of a shared object's
  // bitmap folder) made in a fresh folder of its own, removed on unload. A
  // module loaded so is not disturbed when a build rewrites its file, and a
  // rebuilt file at the same path loads as a new module: the system's
  // loader would hand back the copy it already holds for a path it knows.
  ModuleFile(const std::string& path, bool private_copy);
  // Unloads the module, discarding its state.
  ~ModuleFile();
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;

  const std::string& path() const { return path_; }
  // An exported data symbol, or null when the module has none by that name.
  void* Symbol(const char* name) const;

  // Where the bitmaps come from, for messages: the folder beside a shared
  // object, the module's resources on Windows.
  std::string BitmapSource() const;
  bool HasBitmap(uint32_t id) const;
  // Throws std::runtime_error naming the id (hex) and the source when the
  // bitmap is not shipped or cannot be read.
  BitmapBytes ReadBitmap(uint32_t id) const;

 private:
  void Open(const std::string& file);  // the platform's loading of `file`
  void Close();

  std::string path_;
  std::string bitmap_dir_;  // POSIX: <dir>/<stem>.bitmaps
  std::string copy_dir_;    // the private copy's folder, "" when loaded in place
  void* handle_ = nullptr;
  std::shared_ptr<struct LoadedPe32> pe_;  // a Windows module loaded by our own loader
};

// Removes the private copies (see ModuleFile) that processes which are gone
// left in the temporary folder: a killed process cannot remove its own.
void RemoveStaleModuleCopies();

// Whether the file is a Windows module (it starts with "MZ").
bool IsWindowsModuleFile(const std::string& path);

// The folder a shared object's bitmaps are read from (<dir>/<stem>.bitmaps);
// "" for a Windows module, whose bitmaps are inside it.
std::string ModuleBitmapDir(const std::string& module_path);

// Thrown by a 64-bit Linux build asked to load a Windows module: 32-bit code
// cannot run in its process. The command line hands such work to the 32-bit
// build (see HandOverTo32Bit in main.cpp), and serve starts its worker from
// that build (runner32.h finds it).
struct NeedsThe32BitBuild : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "1100" for 0x1100: the lower-case hex file stem of a bitmap.
std::string BitmapHexName(uint32_t id);

}  // namespace talvor
