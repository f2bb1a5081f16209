// The panel file read again, when an editor saved it (the watch) or a page
// asks: its new layout taken up in place of the old, the host's state kept;
// a file that does not read leaves the old layout running.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/layout_edit.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/watch.h"

namespace talvor {

namespace {

// A session runs one module for its life: the lines naming it run, and any
// other module the edited file leads to stays a placeholder saying so.
void KeepTheRunningModule(PanelModules& modules, const std::string& running) {
  modules.module_path = running;
  for (ModuleLookup& m : modules.modules) {
    const bool runs = !running.empty() && m.path == running;
    if (m.runs && !runs) m.why_not = "the previewer runs " + (running.empty() ? "none of the panel's modules" : running) +
                                     " since it started; start it again to run " + m.path;
    if (runs) m.why_not.clear();
    m.runs = runs;
  }
}

}  // namespace

std::vector<std::string> Previewer::PanelFiles(std::vector<std::string> files) const {
  for (int w = 0; w < session_->WindowCount(); ++w) {
    const PanelWindow window = session_->WindowAt(w);
    for (const std::string& picture : {window.picture, window.night_picture}) {
      if (!picture.empty() && std::find(files.begin(), files.end(), picture) == files.end()) files.push_back(picture);
    }
  }
  return files;
}

nlohmann::json Previewer::PanelFileNews() const {
  return {{"path", options_.panel_path}, {"watching", panel_watch_ != nullptr}, {"reloads", panel_reloads_}};
}

std::string Previewer::ReloadPanel() {
  std::string error;
  const bool answered = Execute([this, &error] { error = ReloadPanelHere(); });
  if (!answered) return "the simulation did not take up the reload in time; the layout is as it was";
  return error;
}

std::string Previewer::ReloadPanelHere() {
  const std::string error = TakeUpPanel();
  // Read now: the watch need not take up the same state again.
  if (panel_watch_) panel_watch_->Taken();
  return error;
}

std::string Previewer::TakeUpPanel() {
  const std::string when = LocalTimeText();
  const auto t0 = std::chrono::steady_clock::now();
  const std::string& path = options_.panel_path;
  if (path.empty()) return "this previewer was given its gauges without a panel file; there is none to read again";
  std::vector<std::string> read;
  std::unique_ptr<PanelFile> file;
  try {
    PanelConfig config = ReadPanelConfig(path);
    read = config.aliases;
    PanelModules modules = FindPanelModules(config, options_.lookup);
    KeepTheRunningModule(modules, options_.panel_module);
    session_->ReplacePanel(config, modules);
    file = EditablePanelFile(path, std::move(config));
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: the panel file did not load; the previous layout runs on: " << e.what() << "\n";
    pub_->PanelFailed(e.what(), when);
    return e.what();
  }
  ++panel_reloads_;
  // The edit route edits the file as it now runs, a reading later than any
  // page's: a page's edit of an earlier one is refused.
  file->revision = panel_file_ ? panel_file_->revision + 1 : 1;
  panel_file_ = std::move(file);
  // The fresh gauges are where a recording can be replayed from.
  RecordRestart("", "the panel file was read again at " + when);
  std::cerr << "talvor-panel: panel reloaded: " << path << " (in "
            << std::lround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count())
            << " ms)\n";
  run_.mouse_gauge = -1;
  auto layout = std::make_shared<PanelLayout>(*session_, layout_->names());
  {
    std::lock_guard<std::mutex> lock(layout_mutex_);
    layout_ = std::move(layout);
  }
  drawn_->Forget();
  if (panel_watch_) panel_watch_->Follow(PanelFiles(read));
  // The news, and one update as at the start, published as one: a page
  // told of the reload finds the new gauges' pictures, and none of them
  // reaches a page before it is told (it would show them on the old gauges).
  nlohmann::json news = PanelFileNews();
  news["reloaded_at"] = when;
  pub_->PanelReloaded(DescribePanel(), layout_->size(), std::move(news));
  StepOneUpdate();
  return "";
}

}  // namespace talvor
