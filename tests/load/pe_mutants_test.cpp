// Mutants of a Windows module: every field of its headers, section table and
// directories (imports, exports, TLS, resources, relocations) set in turn to
// boundary values. Each must end in a load error that names the file, or load
// cleanly; never a signal in the loader or a hang (the module's own code may
// fault where a mutant changed its bytes: no loader can tell). Where this build runs Windows modules
// (32-bit x86 Linux), each mutant is loaded whole in a child process of its
// own: mapped, bound, its TLS set up, its DllMain run, its exported records
// read as the host reads them and its bitmaps looked up. Elsewhere the reader
// and the lookups run on each, in process (under the sanitizers, a read
// outside the image fails the test). The mutants are made from a crafted
// image, and from the built jovTalvor.gau where there is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/load/module_loader.h"
#include "emulator/load/pe_image.h"
#include "emulator/load/pe_runtime.h"
#include "tests/load/crafted_pe.h"

#if TALVOR_PE32_LOADER
#include <csignal>
#include <dlfcn.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

struct Field {
  std::string name;
  size_t at = 0;  // in the file
  int width = 4;
};

uint32_t Get(const std::vector<uint8_t>& b, size_t at, int width) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, static_cast<size_t>(width));
  return v;
}

// The fields of a well-formed image, found by walking it.
std::vector<Field> FieldsOf(const std::vector<uint8_t>& file) {
  std::vector<Field> fields;
  const auto add = [&](const std::string& name, size_t at, int width) {
    if (at + static_cast<size_t>(width) <= file.size()) fields.push_back(Field{name, at, width});
  };
  add("e_lfanew", 0x3c, 4);
  const size_t nt = Get(file, 0x3c, 4), opt = nt + 24;
  add("Signature", nt, 4);
  const char* file_header[] = {"Machine", "NumberOfSections", "TimeDateStamp", "PointerToSymbolTable",
                               "NumberOfSymbols", "SizeOfOptionalHeader", "Characteristics"};
  const size_t file_at[] = {4, 6, 8, 12, 16, 20, 22};
  const int file_width[] = {2, 2, 4, 4, 4, 2, 2};
  for (int i = 0; i < 7; ++i) add(file_header[i], nt + file_at[i], file_width[i]);
  struct Opt {
    const char* name;
    size_t at;
    int width;
  };
  const Opt optional[] = {
      {"Magic", 0, 2}, {"SizeOfCode", 4, 4}, {"AddressOfEntryPoint", 16, 4}, {"BaseOfCode", 20, 4},
      {"BaseOfData", 24, 4}, {"ImageBase", 28, 4}, {"SectionAlignment", 32, 4}, {"FileAlignment", 36, 4},
      {"MajorSubsystemVersion", 48, 2}, {"SizeOfImage", 56, 4}, {"SizeOfHeaders", 60, 4}, {"CheckSum", 64, 4},
      {"Subsystem", 68, 2}, {"DllCharacteristics", 70, 2}, {"SizeOfStackReserve", 72, 4}, {"LoaderFlags", 88, 4},
      {"NumberOfRvaAndSizes", 92, 4}};
  for (const Opt& o : optional) add(o.name, opt + o.at, o.width);
  const uint32_t directories = std::min<uint32_t>(Get(file, opt + 92, 4), 16);
  for (uint32_t d = 0; d < directories; ++d) {
    add("DataDirectory[" + std::to_string(d) + "].VirtualAddress", opt + 96 + 8 * d, 4);
    add("DataDirectory[" + std::to_string(d) + "].Size", opt + 100 + 8 * d, 4);
  }
  // The section table, and a map of RVAs to file offsets.
  struct Section {
    uint32_t rva, size, raw_at, raw_size;
  };
  std::vector<Section> sections;
  const size_t table = opt + Get(file, nt + 20, 2);
  const char* section_fields[] = {"VirtualSize", "VirtualAddress", "SizeOfRawData", "PointerToRawData",
                                  "PointerToRelocations", "NumberOfRelocations", "Characteristics"};
  const size_t section_at[] = {8, 12, 16, 20, 24, 32, 36};
  const int section_width[] = {4, 4, 4, 4, 4, 2, 4};
  for (uint32_t i = 0; i < Get(file, nt + 6, 2); ++i) {
    const size_t s = table + 40 * i;
    for (int f = 0; f < 7; ++f) {
      add("section " + std::to_string(i + 1) + " " + section_fields[f], s + section_at[f], section_width[f]);
    }
    sections.push_back(Section{Get(file, s + 12, 4), Get(file, s + 8, 4), Get(file, s + 20, 4), Get(file, s + 16, 4)});
  }
  const auto file_of = [&](uint32_t rva) -> size_t {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva - s.rva < s.raw_size) return s.raw_at + (rva - s.rva);
    }
    return SIZE_MAX;
  };
  const auto directory = [&](uint32_t d) { return d < directories ? Get(file, opt + 96 + 8 * d, 4) : 0; };
  const auto add_rva = [&](const std::string& name, uint32_t rva, int width) {
    const size_t at = file_of(rva);
    if (at != SIZE_MAX) add(name, at, width);
  };
  if (const uint32_t exports = directory(0); exports != 0 && file_of(exports) != SIZE_MAX) {
    const char* names[] = {"Name", "Base", "NumberOfFunctions", "NumberOfNames", "AddressOfFunctions",
                           "AddressOfNames", "AddressOfNameOrdinals"};
    for (int i = 0; i < 7; ++i) add_rva(std::string("export ") + names[i], exports + 12 + 4 * i, 4);
    const size_t e = file_of(exports);
    for (uint32_t i = 0; i < Get(file, e + 20, 4) && i < 8; ++i) {
      add_rva("export function " + std::to_string(i), Get(file, e + 28, 4) + 4 * i, 4);
    }
    for (uint32_t i = 0; i < Get(file, e + 24, 4) && i < 8; ++i) {
      add_rva("export name " + std::to_string(i), Get(file, e + 32, 4) + 4 * i, 4);
      add_rva("export ordinal " + std::to_string(i), Get(file, e + 36, 4) + 2 * i, 2);
    }
  }
  if (const uint32_t imports = directory(1); imports != 0) {
    const char* names[] = {"OriginalFirstThunk", "TimeDateStamp", "ForwarderChain", "Name", "FirstThunk"};
    for (uint32_t d = 0; d < 16; ++d) {
      const size_t desc = file_of(imports + 20 * d);
      if (desc == SIZE_MAX || desc + 20 > file.size() || Get(file, desc + 12, 4) == 0) break;
      for (int i = 0; i < 5; ++i) add_rva("import " + std::to_string(d) + " " + names[i], imports + 20 * d + 4 * i, 4);
      add_rva("import " + std::to_string(d) + " first name", Get(file, desc, 4), 4);
      add_rva("import " + std::to_string(d) + " first slot", Get(file, desc + 16, 4), 4);
    }
  }
  if (const uint32_t resources = directory(2); resources != 0) {
    add_rva("resource NumberOfNamedEntries", resources + 12, 2);
    add_rva("resource NumberOfIdEntries", resources + 14, 2);
    add_rva("resource entry 0 name", resources + 16, 4);
    add_rva("resource entry 0 offset", resources + 20, 4);
  }
  if (const uint32_t relocs = directory(5); relocs != 0) {
    add_rva("relocation block 0 VirtualAddress", relocs, 4);
    add_rva("relocation block 0 SizeOfBlock", relocs + 4, 4);
  }
  if (const uint32_t tls = directory(9); tls != 0) {
    const char* names[] = {"StartAddressOfRawData", "EndAddressOfRawData", "AddressOfIndex", "AddressOfCallBacks",
                           "SizeOfZeroFill", "Characteristics"};
    for (int i = 0; i < 6; ++i) add_rva(std::string("TLS ") + names[i], tls + 4 * i, 4);
  }
  return fields;
}

struct Mutant {
  std::string what;
  std::vector<uint8_t> file;
};

// Fields that say which bytes become the module's code and data. Moved a
// little, they hand a real module other bytes to run: its code faults
// wherever its wild jumps land, in any loader. For such a module they take
// only values past the file, which the loader must refuse.
bool MovesContent(const std::string& field) {
  for (const char* name : {"PointerToRawData", "SizeOfRawData", "VirtualSize", "AddressOfEntryPoint"}) {
    if (field.size() >= std::strlen(name) && field.compare(field.size() - std::strlen(name), std::string::npos, name) == 0) {
      return true;
    }
  }
  return false;
}

std::vector<Mutant> MutantsOf(const std::vector<uint8_t>& file, bool runs_real_code) {
  std::vector<Mutant> out;
  const std::vector<Field> fields = FieldsOf(file);
  const uint32_t nt = Get(file, 0x3c, 4);
  const uint32_t image_size = Get(file, nt + 24 + 56, 4);
  for (const Field& f : fields) {
    const uint32_t was = Get(file, f.at, f.width);
    const uint32_t mask = f.width == 4 ? 0xffffffffu : 0xffffu;
    const uint32_t values[] = {0, 1, 2, 0x7fffffffu & mask, 0x80000000u >> (32 - 8 * f.width), mask,
                               static_cast<uint32_t>(file.size()) & mask, image_size & mask,
                               (image_size - 1) & mask, ~was & mask, (was + 1) & mask, (was - 1) & mask};
    std::vector<uint32_t> done;
    for (uint32_t v : values) {
      if (v == was || std::find(done.begin(), done.end(), v) != done.end()) continue;
      if (runs_real_code && MovesContent(f.name) && v < file.size()) continue;
      done.push_back(v);
      Mutant m{f.name + " = " + talvor::Hex(v), file};
      std::memcpy(m.file.data() + f.at, &v, static_cast<size_t>(f.width));
      out.push_back(std::move(m));
    }
  }
  return out;
}

std::vector<uint8_t> CraftedImage() {
  talvor_test::Crafted crafted;
  crafted.imports = {{"KERNEL32.dll", {"Sleep", "GetLastError"}}, {"WINMM.dll", {"sndPlaySoundA"}}};
  crafted.relocations = {0x3c00, 0x3c04, 0x3c08, 0x3c0c};  // the TLS directory's addresses
  crafted.exports = crafted.tls = true;
  return talvor_test::BuildFile(crafted);
}

std::vector<uint8_t> BuiltModule() {
  const char* env = std::getenv("TALVOR_WIN32_MODULE");
  const std::string path = env != nullptr ? env : std::string(TALVOR_SOURCE_DIR) + "/build/win32/jovTalvor.gau";
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Tally {
  int errors = 0, loads = 0;
  int module_faults = 0;  // the module's own code faulted, on bytes a mutant changed
};

#if TALVOR_PE32_LOADER

// A mutant may change the module's code or data themselves (an entry point
// moved by a byte, a section's bytes read from elsewhere, its imports left
// out so that it calls through unbound slots): its code then faults in any
// loader, Windows' too. A fault whose instruction lies in the module's image,
// or in no code at all (a wild jump), is that, and exits 4; a fault in this
// program or its libraries (the loader, the Windows functions it provides)
// is let through, and fails the test.
void OnFault(int signal, siginfo_t*, void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto eip = reinterpret_cast<void*>(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]));
  Dl_info where{};
  if (talvor::Pe32ImageAt(eip) != nullptr || ::dladdr(eip, &where) == 0) ::_exit(4);
  std::signal(signal, SIG_DFL);  // the fault happens again, with the default action
}

void CatchModuleFaults() {
  static char alternate[64 * 1024];
  stack_t st{};
  st.ss_sp = alternate;
  st.ss_size = sizeof alternate;
  ::sigaltstack(&st, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &sa, nullptr);
}

// In the child: load the module as the host does and read what the host
// reads through its exports. Exit 0 on a clean load, 3 on a load error.
[[noreturn]] void LoadInChild(const std::string& path, int report) {
  int code = 0;
  std::string message;
  try {
    talvor::ModuleFile module(path);
    volatile uint32_t sum = 0;
    // ImportTable to its end, Linkage's header and gauge table to its null entry.
    if (const auto* imports = static_cast<const uint32_t*>(module.Symbol("ImportTable"))) {
      for (size_t i = 0; i < 256 && imports[2 * i] != 0; ++i) sum = sum + imports[2 * i];
    }
    if (const auto* linkage = static_cast<const uint32_t*>(module.Symbol("Linkage"))) {
      for (size_t i = 0; i < 1024 + 4 && (i < 4 || linkage[i] != 0); ++i) sum = sum + linkage[i];
    }
    for (uint32_t id : {0x1100u, 0x1800u, 0x2000u}) {
      if (module.HasBitmap(id)) sum = sum + static_cast<uint32_t>(module.ReadBitmap(id).data.size());
    }
  } catch (const std::exception& e) {
    code = 3;
    message = e.what();
  }
  if (!message.empty()) (void)!::write(report, message.data(), message.size());
  std::fflush(nullptr);
  ::_exit(code);
}

// Loads each mutant in a child of its own; a signal or a hang fails the test.
Tally LoadAll(const std::vector<Mutant>& mutants, const std::string& label) {
  Tally tally;
  const std::string path = ::testing::TempDir() + "talvor-mutant-" + std::to_string(::getpid()) + ".gau";
  for (const Mutant& m : mutants) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(m.file.data()), static_cast<std::streamsize>(m.file.size()));
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      break;
    }
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      break;
    }
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::alarm(20);  // a hang ends in SIGALRM, which fails the test
      CatchModuleFaults();
      LoadInChild(path, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << label << ": " << m.what << ": signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status))
                    << ")";
    } else if (WEXITSTATUS(status) == 3) {
      ++tally.errors;
      EXPECT_EQ(message.rfind(path, 0), 0u) << label << ": " << m.what << ": the error names no file: " << message;
    } else if (WEXITSTATUS(status) == 0) {
      ++tally.loads;
    } else if (WEXITSTATUS(status) == 4) {
      ++tally.module_faults;
    } else {
      ADD_FAILURE() << label << ": " << m.what << ": exit code " << WEXITSTATUS(status) << " " << message;
    }
  }
  std::remove(path.c_str());
  return tally;
}

#else

// The reader and the lookups, in process.
Tally LoadAll(const std::vector<Mutant>& mutants, const std::string& label) {
  Tally tally;
  for (const Mutant& m : mutants) {
    try {
      const talvor::Pe32Image image = talvor::ReadPe32Image(m.file, "mutant.gau");
      const size_t size = image.image.size();
      for (const char* name : {"ImportTable", "Linkage"}) {
        EXPECT_LT(talvor::FindPe32Export(image.image.data(), size, image.export_rva, image.export_size, name), size)
            << label << ": " << m.what;
      }
      uint32_t rva = 0, n = 0;
      if (talvor::FindPe32Resource(image.image.data(), size, image.resource_rva, 2, 0x1100, 0x409, rva, n)) {
        EXPECT_LE(uint64_t{rva} + n, size) << label << ": " << m.what;
      }
      ++tally.loads;
    } catch (const std::runtime_error& e) {
      ++tally.errors;
      EXPECT_EQ(std::string(e.what()).rfind("mutant.gau: ", 0), 0u) << label << ": " << m.what << ": " << e.what();
    }
  }
  return tally;
}

#endif

void RunMutants(const std::vector<uint8_t>& file, const std::string& label, bool runs_real_code) {
  const std::vector<Mutant> mutants = MutantsOf(file, runs_real_code);
  const auto start = std::chrono::steady_clock::now();
  const Tally tally = LoadAll(mutants, label);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For the record: how the mutants fared, and what they cost.
  std::printf("%s: %zu mutants: %d load errors, %d clean loads, %d faults in the module's own code, %.1f s\n",
              label.c_str(), mutants.size(), tally.errors, tally.loads, tally.module_faults, seconds);
}

TEST(Pe32Mutants, ACraftedImageMutatedFieldByFieldLoadsOrFailsCleanly) {
  const std::vector<uint8_t> file = CraftedImage();
  ASSERT_NO_THROW(talvor::ReadPe32Image(file, "crafted.gau"));
  RunMutants(file, "crafted image", false);
}

TEST(Pe32Mutants, TheBuiltModuleMutatedFieldByFieldLoadsOrFailsCleanly) {
  const std::vector<uint8_t> file = BuiltModule();
  if (file.empty()) GTEST_SKIP() << "jovTalvor.gau not built (scripts/build-win32.sh)";
  RunMutants(file, "jovTalvor.gau", true);
}

}  // namespace
