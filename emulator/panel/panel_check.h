// What the simulator will do with a panel file that a builder may not
// expect: `talvor-panel check`.
#pragma once

#include <string>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"

namespace talvor {

// The reader's notes and, besides: windows without titles, gauges outside
// their window, module files found under another case, modules not found,
// gauge names `names` (the running module's; empty: not checked) lacks,
// with the nearest one, missing background bitmaps. In line order. A module
// not found is something that will not appear only when `gauges_given`
// (else it may be in a Gauges folder this machine does not have).
std::vector<PanelNote> CheckPanel(const PanelConfig& config, const PanelModules& modules,
                                  const std::vector<std::string>& names, bool gauges_given);

}  // namespace talvor
