// A panel file's main window on the session: its gauges installed from the
// loaded module, its size and background.
#include "emulator/panel/session_state.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

#include "emulator/files/files.h"
#include "emulator/panel/panel_config.h"

namespace talvor {

namespace {

std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file;
}

}  // namespace

void Session::LoadPanel(const std::string& panel_path) {
  const PanelConfig config = ReadPanelConfig(panel_path);
  for (const std::string& w : config.warnings) std::cerr << "talvor-panel: warning: " << w << "\n";
  const PanelWindowConfig& main = config.MainWindow();
  const std::string loaded = Lower(FileStem(impl_->module->path()));
  for (const PanelGauge& pg : main.gauges) {
    if (Lower(pg.module) != loaded) {
      throw PanelError(panel_path + ":" + std::to_string(pg.line) + ": gauge of module '" + pg.module +
                       "', but this session loaded " + impl_->module->path());
    }
  }
  for (const PanelGauge& pg : main.gauges) {
    try {
      AddGauge(pg.gauge, pg.x, pg.y, pg.width, pg.height);
    } catch (const std::invalid_argument& e) {
      throw PanelError(panel_path + ":" + std::to_string(pg.line) + ": " + e.what());
    } catch (const std::runtime_error& e) {
      // The module or its bitmaps are at fault, not the panel file: a
      // runtime error still, named with the line that placed the gauge.
      throw std::runtime_error(panel_path + ":" + std::to_string(pg.line) + ": " + e.what());
    }
  }
  impl_->window.title = main.title;
  impl_->window.width = main.width;
  impl_->window.height = main.height;
  impl_->window.background_rgb = main.background_rgb;
  impl_->window_from_panel = true;
}

PanelWindow Session::Window() const {
  PanelWindow w = impl_->window;
  if (w.width <= 0 || w.height <= 0) {
    int right = 0, bottom = 0;
    for (const GaugeInstance& g : impl_->instances) {
      right = std::max(right, g.info.x + g.info.width);
      bottom = std::max(bottom, g.info.y + g.info.height);
    }
    if (w.width <= 0) w.width = std::max(1, right);
    if (w.height <= 0) w.height = std::max(1, bottom);
  }
  return w;
}
}  // namespace talvor
