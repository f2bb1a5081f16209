// Where the simulator finds what a panel file names: its modules (the panel
// folder first, then the Gauges folder) and its bitmaps (the panel folder),
// names matched without regard to case as Windows file names are. render,
// run, serve and check all find a panel's module here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/session.h"

namespace talvor {

// The file at `relative` ('\' or '/' separated) under `dir`, each part
// matched without regard to case; "" when there is none. `case_differs` is
// set when the name found is spelt otherwise than asked.
std::string FindNoCase(const std::string& dir, const std::string& relative, bool* case_differs = nullptr);

// One module name of a panel file and where it was found.
struct ModuleLookup {
  std::string name;       // as written ("Maker\eicas")
  int line = 0;           // the first gauge line naming it
  std::string path;       // the file found; "" when none
  bool case_differs = false;
  std::string why_not;    // when it does not run: not found, a cabinet, another interface...
  bool runs = false;      // the session runs it
  bool candidate = false; // found, and could run here
};

struct PanelModules {
  std::string module_path;  // the module the session runs ("" when none of the panel's is found)
  bool module_given = false;  // named on the command line: it runs, or the command fails
  std::vector<ModuleLookup> modules;  // in order of first appearance, main window first
  // The lookup of a module name as written in a gauge line (case aside).
  const ModuleLookup* Of(const std::string& written) const;
};

struct PanelLookupOptions {
  std::string gauges_dir;   // the simulator's Gauges folder; "" for the built module's folder
  std::string module_path;  // given: this module runs, serving the name it is called by
};

// The places `name` is looked for, in order, and the file found there.
ModuleLookup FindPanelModule(const std::string& name, const std::string& panel_folder, const std::string& gauges_dir);

// Every module a panel names, looked up, and the one a session runs: the one
// given, else the first found that this process can load as a gauge module
// of our interface (natively a .so; a .gau named like the built module,
// which the 32-bit build runs). The others are drawn as placeholders, each
// with why.
PanelModules FindPanelModules(const PanelConfig& config, const PanelLookupOptions& options);

// A session running the panel's module (marked in `modules`), its panel
// loaded; `private_copy` as for Session. A module chosen that does not open
// as a gauge module gives way to the next one found (and is marked why);
// with none, the built module runs and every gauge is a placeholder. Throws
// NeedsThe32BitBuild for a Windows module in a 64-bit process, PanelError
// for a line it cannot place, std::runtime_error for a module given that
// does not load. Its count of updates starts at `updates_done` (see
// Session::SetUpdateCount), before the gauges are made.
std::unique_ptr<Session> OpenPanelSession(const PanelConfig& config, PanelModules& modules,
                                          bool private_copy = false, uint64_t updates_done = 0);

// The name of `names` nearest to `name` (case aside), "" when none is near
// enough to be what was meant.
std::string NearestGaugeName(const std::string& name, const std::vector<std::string>& names);

}  // namespace talvor
