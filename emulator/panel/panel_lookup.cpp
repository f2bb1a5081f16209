/*
 * Resolves the module names in a panel file's gauge lines to files on disk and picks the one
 * module a session runs. FindPanelModules walks the windows, main window first, and skips names
 * that differ only in case. For each name it asks FindPanelModule, which searches the panel folder
 * and then the gauges folder through FindNoCase; when no usable file turns up, the reason goes in
 * why_not. Found modules are then screened for loadability, or replaced by a module given on the
 * command line, and Elect marks the first remaining candidate as the one that runs.
 * OpenPanelSession opens a Session on that path, demoting any candidate that fails to open and
 * electing again; when none is left, it falls back to Session::DefaultModulePath.
 */
#include "emulator/panel/panel_lookup.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/load/module_loader.h"
#include "emulator/load/pe_image.h"
#include "emulator/panel/session.h"

namespace talvor {

namespace fs = std::filesystem;

namespace {

// Splits on both separators and drops empty parts, so "Maker\eicas" gives {"Maker","eicas"} and
// "/a//b/" gives {"a","b"}. An empty string, or one made only of separators, gives no parts.
std::vector<std::string> PathParts(const std::string& relative) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : relative) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Only the last dot counts, and a dot at position 0 is kept: "x.gau.so" gives "x.gau", and
// ".hidden" stays ".hidden".
std::string Stem(const std::string& path) {
  std::string file = fs::path(path).filename().string();
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// What keeps a found module file from running here, "" when nothing does.
std::string WhyNotLoadable(const std::string& path) {
  // Only Windows module files are inspected here; any other file gets "" and is left for the
  // Session to judge. Anything thrown while reading or parsing becomes the returned reason.
  try {
    if (IsWindowsModuleFile(path)) {
      std::vector<uint8_t> bytes;
      {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        // The size is checked before any buffer is allocated: a size that cannot be queried, or
        // one over 64 << 20 = 67,108,864 bytes, is refused.
        if (ec || size > (64u << 20)) return "cannot be read, or is over 64 MB";
      }
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) return "cannot be read";
      bytes.resize(static_cast<size_t>(fs::file_size(path)));
      const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
      // A short read counts as unreadable rather than handing a truncated image to the parser.
      if (got != bytes.size()) return "cannot be read";
      const Pe32Image image = ReadPe32Image(bytes, path);
      // The module counts as one of this interface only when it has an export directory naming
      // both Linkage and ImportTable; a 0 from FindPe32Export is taken as absent.
      if (image.export_rva == 0 ||
          FindPe32Export(image.image.data(), image.image.size(), image.export_rva, image.export_size, "Linkage") == 0 ||
          FindPe32Export(image.image.data(), image.image.size(), image.export_rva, image.export_size,
                         "ImportTable") == 0) {
        return "not a gauge module of this interface: it exports no ImportTable and Linkage";
      }
      return "";
    }
  } catch (const std::exception& e) {
    std::string why = e.what();
    // Drops the path and any leading colons or spaces from the message, so a message like "<path>:
    // bad header" becomes "bad header" and the file name is not repeated.
    if (why.compare(0, path.size(), path) == 0) why.erase(0, path.size());
    while (!why.empty() && (why[0] == ':' || why[0] == ' ')) why.erase(0, 1);
    return why;
  }
  return "";
}

// Edit distance without regard to case, for the nearest gauge name.
size_t Distance(const std::string& a, const std::string& b) {
  // Single-row Levenshtein distance: row holds the previous row's distances, and diagonal carries
  // the value row[j] had before it was overwritten. For example, "EICAS" against "eicaz" lowers to
  // "eicas" and "eicaz", giving distance 1.
  const std::string x = Lower(a), y = Lower(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[y.size()];
}

}  // namespace

std::string NearestGaugeName(const std::string& name, const std::vector<std::string>& names) {
  std::string best;
  // A match must be strictly closer than max(2, len/3) + 1, that is, at most max(2, len/3) edits.
  // An 8-letter name allows 2 edits and a 12-letter one allows 4. On a tie the earlier name is
  // kept, and an empty list gives "".
  size_t best_distance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const std::string& n : names) {
    const size_t d = Distance(name, n);
    if (d < best_distance) {
      best_distance = d;
      best = n;
    }
  }
  return best;
}

std::string FindNoCase(const std::string& dir, const std::string& relative, bool* case_differs) {
  // Reset before any early return, so a caller never sees a stale true.
  if (case_differs != nullptr) *case_differs = false;
  const std::vector<std::string> parts = PathParts(relative);
  // An empty relative path gives "" rather than dir itself.
  if (parts.empty()) return "";
  std::string at = dir.empty() ? "." : dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const std::string exact = at + "/" + part;
    std::error_code ec;
    // The exact spelling is tried first, so a case-sensitive file system needs no listing when the
    // case already matches. "." and ".." are appended without any check.
    if (part == "." || part == ".." || fs::exists(exact, ec)) {
      at = exact;
      continue;
    }
    std::string found;
    // Otherwise the folder is listed and the first entry equal to the part, case aside, wins. An
    // iteration error ends the search with "". The listing order is unspecified, so when two
    // entries differ only in case, either may be chosen.
    for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (Lower(name) == Lower(part)) {
        found = name;
        break;
      }
    }
    if (found.empty()) return "";
    // Once any part needed the case-blind listing, the flag stays true for the rest of the path.
    if (case_differs != nullptr) *case_differs = true;
    at += "/" + found;
  }
  return at;
}

const ModuleLookup* PanelModules::Of(const std::string& written) const {
  for (const ModuleLookup& m : modules) {
    // A linear, case-blind search; it gives nullptr for a name the panel never named.
    if (Lower(m.name) == Lower(written)) return &m;
  }
  return nullptr;
}

ModuleLookup FindPanelModule(const std::string& name, const std::string& panel_folder, const std::string& gauges_dir) {
  ModuleLookup m;
  m.name = name;
#if defined(_WIN32)
  const char* exts[] = {".gau"};
#else
  // Outside Windows, a native .so is tried before the .gau in each folder.
  const char* exts[] = {".so", ".gau"};
#endif
  std::string cabinet, folder;
  // Folder order comes before extension order, so a .gau in the panel folder beats a .so in the
  // gauges folder.
  for (const std::string& dir : {panel_folder, gauges_dir}) {
    if (dir.empty()) continue;
    for (const char* ext : exts) {
      // Each try overwrites case_differs, so on return it describes the lookup that succeeded.
      std::string path = FindNoCase(dir, name + ext, &m.case_differs);
      if (!path.empty() && !IsFolder(path)) {
        m.path = path;
        return m;
      }
    }
    // A cabinet or a same-named folder is noted only to explain the failure; the first one seen is
    // kept, and neither makes the module found.
    if (cabinet.empty()) cabinet = FindNoCase(dir, name + ".cab");
    if (folder.empty()) {
      folder = FindNoCase(dir, name);
      if (!IsFolder(folder)) folder.clear();
    }
  }
  // A failed search may have left the flag true after matching a leading folder, so it is cleared
  // when no file was found.
  m.case_differs = false;
  if (!cabinet.empty()) {
    m.why_not = fs::path(cabinet).filename().string() + ": a cabinet of XML gauges; the emulator runs no XML gauges";
  } else if (!folder.empty()) {
    m.why_not = name + ": a folder of XML gauges; the emulator runs no XML gauges";
  } else {
    // The message names the subfolder; for example, "Maker\eicas" with gauges_dir "/g" gives
    // "eicas.gau: not found in the panel folder or in /g/Maker/ ...".
    const std::vector<std::string> parts = PathParts(name);
    std::string sub;
    for (size_t i = 0; i + 1 < parts.size(); ++i) sub += parts[i] + "/";
    const std::string base = parts.empty() ? name : parts.back();
    m.why_not = base + ".gau: not found in the panel folder or in " +
                (gauges_dir.empty() ? std::string("the Gauges folder") : gauges_dir) + "/" + sub +
                " (names matched without regard to case)";
  }
  return m;
}

namespace {

// The first candidate runs; the other candidates say so.
void Elect(PanelModules& modules) {
  // module_path is derived afresh on each call, so calling again after a candidate is demoted
  // picks the next one. Every entry sharing the elected path runs, and non-candidates keep their
  // existing why_not.
  modules.module_path.clear();
  for (ModuleLookup& m : modules.modules) {
    m.runs = false;
    if (!m.candidate) continue;
    if (modules.module_path.empty()) modules.module_path = m.path;
    m.runs = m.path == modules.module_path;
    m.why_not = m.runs ? "" : "one module runs at a time, and this session runs " + modules.module_path;
  }
}

}  // namespace

PanelModules FindPanelModules(const PanelConfig& config, const PanelLookupOptions& options) {
  PanelModules out;
  // By default the gauges folder is the folder of the default module.
  const std::string gauges_dir =
      options.gauges_dir.empty() ? DirOf(Session::DefaultModulePath()) : options.gauges_dir;
  std::vector<const PanelWindowConfig*> order;
  // A negative main means there is no main window, and then windows are taken in file order.
  if (config.main >= 0) order.push_back(&config.windows[static_cast<size_t>(config.main)]);
  for (size_t i = 0; i < config.windows.size(); ++i) {
    if (static_cast<int>(i) != config.main) order.push_back(&config.windows[i]);
  }
  std::set<std::string> seen;
  for (const PanelWindowConfig* w : order) {
    for (const PanelGauge& g : w->gauges) {
      // Names are deduplicated case-blind; the recorded line is that of the first gauge line
      // naming the module.
      if (!seen.insert(Lower(g.module)).second) continue;
      ModuleLookup m = FindPanelModule(g.module, config.folder, gauges_dir);
      m.line = g.line;
      out.modules.push_back(std::move(m));
    }
  }
  // A given module serves every entry whose last path part matches its stem, case aside, found or
  // not. Elect is not run, and every candidate flag stays false.
  if (!options.module_path.empty()) {
    // The module given serves the name it is called by, wherever the panel's lookup leads.
    out.module_path = options.module_path;
    out.module_given = true;
    const std::string stem = Lower(Stem(options.module_path));
    for (ModuleLookup& m : out.modules) {
      const std::vector<std::string> parts = PathParts(m.name);
      if (!parts.empty() && Lower(parts.back()) == stem) {
        m.path = options.module_path;
        m.why_not.clear();
        m.runs = true;
      } else if (m.why_not.empty()) {
        m.why_not = "not the module given (" + options.module_path + ")";
      }
    }
    return out;
  }
  const std::string built = Lower(Stem(Session::DefaultModulePath()));
  for (ModuleLookup& m : out.modules) {
    if (m.path.empty()) continue;
    if (IsWindowsModuleFile(m.path)) {
      // Ours goes to the 32-bit build, which says what is wrong with it;
      // another maker's is only looked into here.
      const bool ours_to_hand_over = sizeof(void*) != 4 && Lower(Stem(m.path)) == built;
      if (!ours_to_hand_over) m.why_not = WhyNotLoadable(m.path);
      if (!m.why_not.empty()) continue;
      if (sizeof(void*) != 4 && !ours_to_hand_over) {
        m.why_not = "a 32-bit Windows module other than " + Stem(Session::DefaultModulePath()) +
                    ", which alone this talvor-panel hands to its 32-bit build";
        continue;
      }
    }
    m.candidate = true;
  }
  Elect(out);
  return out;
}

std::unique_ptr<Session> OpenPanelSession(const PanelConfig& config, PanelModules& modules, bool private_copy,
                                          uint64_t updates_done) {
  while (true) {
    // An empty module_path means no candidate is left, so the default module opens.
    const std::string path = modules.module_path.empty() ? Session::DefaultModulePath() : modules.module_path;
    std::unique_ptr<Session> session;
    try {
      session = std::make_unique<Session>(path, private_copy);
    } catch (const NeedsThe32BitBuild&) {
      throw;
    } catch (const std::runtime_error& e) {
      // A failure of the default module or of a given one propagates instead of retrying.
      if (modules.module_path.empty() || modules.module_given) throw;
      // Not a gauge module of our interface: its gauges become
      // placeholders, and the next module found is tried.
      for (ModuleLookup& m : modules.modules) {
        // Every entry sharing the failed path is demoted with the exception text as its reason. At
        // least one entry always matches, so each pass removes a path and the loop ends.
        if (m.path == modules.module_path) {
          m.candidate = false;
          m.why_not = e.what();
        }
      }
      Elect(modules);
      continue;
    }
    // The update count is set before LoadPanel, so the gauges are created with it already in
    // place.
    session->SetUpdateCount(updates_done);
    session->LoadPanel(config, modules);
    return session;
  }
}

}  // namespace talvor
