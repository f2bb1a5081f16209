// Opening a gauge module file and reading the bitmaps it ships. This is the
// one file that knows how a platform loads a module: dlopen on POSIX,
// LoadLibrary on Windows, and on 32-bit x86 Linux a loader of its own for the
// Windows module (a PE32 DLL), so that the very .gau that ships runs here.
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

// Whether the file is a Windows module (it starts with "MZ").
bool IsWindowsModuleFile(const std::string& path);

// The folder a shared object's bitmaps are read from (<dir>/<stem>.bitmaps);
// "" for a Windows module, whose bitmaps are inside it.
std::string ModuleBitmapDir(const std::string& module_path);

// Thrown by a 64-bit Linux build asked to load a Windows module: 32-bit code
// cannot run in its process. The command line hands such work to the 32-bit
// build (see HandOverTo32Bit in main.cpp).
struct NeedsThe32BitBuild : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A 32-bit Windows module laid out as a loader maps it, with what the loader
// must bind, checked against what this one handles. Plain byte parsing that
// compiles everywhere, so that its checks are tested on every build.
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

struct Pe32Image {
  std::vector<uint8_t> image;  // SizeOfImage bytes: headers and sections at their RVAs
  uint32_t preferred_base = 0;
  uint32_t section_alignment = 0;
  uint32_t entry_rva = 0;  // 0: no entry point
  uint32_t headers_size = 0;
  bool relocatable = false;
  std::vector<Pe32Section> sections;
  std::vector<Pe32Import> imports;
  std::vector<uint32_t> highlow_fixups;  // RVAs of the 32-bit words a move adds its distance to
  uint32_t tls_rva = 0;                  // the TLS directory, 0 when none
  uint32_t export_rva = 0, export_size = 0;
  uint32_t resource_rva = 0, resource_size = 0;
};

// Reads and checks a 32-bit Windows module. Throws std::runtime_error starting
// with `path` and naming what this loader does not handle: a PE32+ image, a
// machine other than i386, an import it does not provide
// ("x.gau: imports USER32.dll!MessageBoxA, which this loader does not provide"),
// an import by ordinal, a relocation type other than HIGHLOW, or a header,
// section or table that lies outside the file.
Pe32Image ReadPe32Image(const std::vector<uint8_t>& file, const std::string& path);

// The RVA and size of a resource of the mapped image (type, id, language all
// by number); false when the image has none. Bounds-checked against the image.
bool FindPe32Resource(const uint8_t* image, size_t image_size, uint32_t resource_rva, uint32_t type, uint32_t id,
                      uint32_t language, uint32_t& rva, uint32_t& size);

// The RVA of an export by name, 0 when there is none (or it is forwarded).
uint32_t FindPe32Export(const uint8_t* image, size_t image_size, uint32_t export_rva, uint32_t export_size,
                        const char* name);

// "1100" for 0x1100: the lower-case hex file stem of a bitmap.
std::string BitmapHexName(uint32_t id);

}  // namespace talvor
