// The panel file the previewer runs, kept as it was read so that the page's
// layout edits are written against those bytes and nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "emulator/panel/panel_config.h"
#include "emulator/serve/serve.h"

namespace talvor {

struct PanelFile {
  std::string given;      // the path serve was given
  PanelConfig config;     // as read (config.path: the file edited, after an alias)
  std::string bytes;      // config.path's bytes as read
  uint64_t revision = 1;  // which reading of the file the panel runs: each take-up adds one
  std::string error;      // why the layout cannot be edited ("" when it can)
};

// The panel file at `given` ("" for none), read for editing; one that cannot
// be read says why in `error`.
std::unique_ptr<PanelFile> ReadPanelFile(const std::string& given);
// The same of a file read already as `config` (an error only when its bytes
// cannot be read).
std::unique_ptr<PanelFile> EditablePanelFile(const std::string& given, PanelConfig config);

}  // namespace talvor
