#include "emulator/script/scenario.h"

#include "emulator/load/module_loader.h"

#include "emulator/files/files.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/session.h"
#include "emulator/script/runner.h"
#include "emulator/script/trace.h"
#include "emulator/script/verbs.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

std::string Join(const std::string& dir, const std::string& path) {
  return IsAbsolute(path) || dir.empty() ? path : dir + "/" + path;
}

}  // namespace

void Runner::Run() {
  for (const ScenarioStep& step : scenario_.steps) {
    line_ = step.line;
    try {
      step.verb->run(*this, step);
    } catch (const ScenarioFailure&) {
      throw;
    } catch (const NeedsThe32BitBuild&) {
      throw;  // the command line hands the whole run to the 32-bit build
    } catch (const PanelError& e) {
      // A panel file that cannot be read or parsed is bad input, like a bad line.
      throw ScenarioParseError(scenario_.path + ":" + std::to_string(line_) + ": " + e.what());
    } catch (const std::exception& e) {
      Fail(e.what());
    }
    Collect();
  }
}

void Runner::Fail(const std::string& what) const {
  throw ScenarioFailure(scenario_.path + ":" + std::to_string(line_) + ": " + what);
}

void Runner::Open(const std::string& module_path) {
  session_ = std::make_unique<Session>(module_path);
  if (!options_.sound_dir.empty()) session_->SetSoundDir(options_.sound_dir);
}

Session& Runner::S() {
  if (!session_) Open(options_.module_path.empty() ? Session::DefaultModulePath() : options_.module_path);
  return *session_;
}

void Runner::Collect() {
  if (!session_) return;
  std::vector<SentEvent> sent = session_->TakeEvents();
  std::vector<PlayedSound> played = session_->TakeSounds();
  if (options_.trace != nullptr) {
    options_.trace->Events(sent);
    options_.trace->Sounds(played);
  }
  events.insert(events.end(), sent.begin(), sent.end());
  sounds.insert(sounds.end(), played.begin(), played.end());
}

void Runner::LoadPanel(const std::string& file) {
  const std::string path = Join(DirOf(scenario_.path), file);
  if (!session_) {
    const PanelConfig config = ReadPanelConfig(path);
    const PanelWindowConfig& main = config.MainWindow();
    std::string module_path = options_.module_path.empty() ? Session::DefaultModulePath() : options_.module_path;
    if (!main.gauges.empty()) {
      const std::string& module = main.gauges.front().module;
      module_path = FindModuleFile(module, GaugesDirForPanel(path, module, options_.gauges_dir));
    }
    Open(module_path);
  }
  session_->LoadPanel(path);
}

void Runner::RunUpdates(int64_t n) {
  if (!aircraft_ && (options_.trace == nullptr || !options_.trace_values)) {
    S().Run(static_cast<int>(n));
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (aircraft_) FlyOneUpdate(*aircraft_, *aircraft_vars_, S());
    S().Run(1);
    if (options_.trace == nullptr || !options_.trace_values) continue;
    Collect();
    options_.trace->Values(*session_);
  }
}

void Runner::Snapshot(const std::string& file) {
  if (!options_.snapshots) return;
  const std::string dir = options_.snapshot_dir.empty() ? "." : options_.snapshot_dir;
  WritePng(S().RenderPanel(), Join(dir, file));
}

void Runner::StartAircraft() {
  if (aircraft_) return;
  aircraft_ = std::make_unique<FlightModel>();
  aircraft_vars_ = std::make_unique<AircraftVars>(S());
  aircraft_->set_ground_speed_kt(*aircraft_vars_, S().Get(VarAirspeed));
}

void RunScenario(const Scenario& scenario, const ScenarioOptions& options) { Runner(scenario, options).Run(); }

std::string GaugesDirForPanel(const std::string& panel_path, const std::string& module_name,
                              const std::string& gauges_dir) {
  if (!gauges_dir.empty()) return gauges_dir;
  const std::string beside = DirOf(panel_path);
#if defined(_WIN32)
  const char* ext = ".gau";
#else
  const char* ext = ".so";
#endif
  if (FileExists(beside + "/" + module_name + ext)) return beside;
  return DirOf(Session::DefaultModulePath());
}

}  // namespace talvor
