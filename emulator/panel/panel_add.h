// Putting a module's gauges on an aircraft's existing panel file:
// `talvor-panel add`. Where they go is planned here; the file is changed
// through PanelEdit, so that nothing else in it moves.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_edit.h"

namespace talvor {

// A gauge of the module and its default size (the default width, the height its face's aspect gives).
struct GaugeToAdd {
  std::string name;
  int width = 0, height = 0;
};

struct PanelAddOptions {
  std::string module;                     // as gauge lines name it ("jovTalvor")
  std::string window;                     // "" or "new": a new window; else a number, section, title or ident
  std::optional<std::pair<int, int>> at;  // where placing starts; else where they fit
  std::string title = "Talvor Gauges";    // a new window's
};

struct PanelAddPlan {
  std::string section;                    // where they went ("Window06"); "" when nothing was added
  bool new_window = false;
  std::vector<int> gauge_lines;           // the added gauge lines, lines of edit.Bytes()
  // Gauges left out because the panel has them already: the name and the file's line.
  std::vector<std::pair<std::string, int>> present;
};

// Adds `gauges` (those not on the panel in any window already) to `edit`, which holds the bytes
// `config` was read from. Throws PanelError naming the file when they cannot be placed (a window
// that is not there, has no size, or has no room left for one of them).
PanelAddPlan PlanPanelAdd(const PanelConfig& config, PanelEdit& edit, const std::vector<GaugeToAdd>& gauges,
                          const PanelAddOptions& options);

}  // namespace talvor
