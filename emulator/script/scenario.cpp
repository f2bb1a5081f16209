/*
 * Runs a parsed scenario: each step's verb runs against a Runner, which opens its Session on first
 * use (through S() with the given or default module, or through LoadPanel when a `panel` line
 * comes first) and, after every step, gathers what the module sent into the lists the next `expect
 * events` or `expect sounds` checks. A verb's error becomes a ScenarioFailure naming the file and
 * line, a panel file's error becomes a ScenarioParseError, and failures already named pass through
 * unchanged. A count of updates set before the session opens is held and handed to the session
 * when it opens, as are the area and element names read from the file beside its module.
 */
#include "emulator/script/scenario.h"

#include "emulator/load/module_loader.h"

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"
#include "emulator/script/runner.h"
#include "emulator/script/trace.h"
#include "emulator/script/verbs.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

// Absolute is a leading '/' or '\\' or a drive form whose second character is ':' ("C:x"); an
// empty path counts as relative.
bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
}

// An absolute path, or an empty folder, leaves the path as it is; otherwise dir "tests" and path
// "a.cfg" give "tests/a.cfg".
std::string Join(const std::string& dir, const std::string& path) {
  return IsAbsolute(path) || dir.empty() ? path : dir + "/" + path;
}

}  // namespace

void Runner::Run() {
  for (const ScenarioStep& step : scenario_.steps) {
    // Set before the verb runs so that Fail and the ScenarioParseError below both name this step's
    // line.
    line_ = step.line;
    try {
      step.verb->run(*this, step);
    } catch (const ScenarioFailure&) {
      // Rethrown as it is: its message already starts with "file:line:", and wrapping it again
      // would prefix that twice.
      throw;
    } catch (const NeedsThe32BitBuild&) {
      throw;  // the command line hands the whole run to the 32-bit build
    } catch (const PanelError& e) {
      // A panel file that cannot be read or parsed is bad input, like a bad line.
      throw ScenarioParseError(scenario_.path + ":" + std::to_string(line_) + ": " + e.what());
    } catch (const std::exception& e) {
      // Fail throws, so the Collect below runs only after a step that succeeded.
      Fail(e.what());
    }
    // Gathered after every step, not only after updates, so that events a click or press sends
    // straight away are waiting for the next expectation.
    Collect();
  }
}

void Runner::Fail(const std::string& what) const {
  throw ScenarioFailure(scenario_.path + ":" + std::to_string(line_) + ": " + what);
}

void Runner::Open(const std::string& module_path) {
  // Only S() calls this, and only when no session exists; the held count makes an earlier
  // `updates-done` line take effect.
  session_ = std::make_unique<Session>(module_path);
  session_->SetUpdateCount(updates_done_);
  names_ = ModuleNames::ReadBeside(module_path);
  if (!options_.sound_dir.empty()) session_->SetSoundDir(options_.sound_dir);
}

Session& Runner::S() {
  // An empty module_path in the options means the default module.
  if (!session_) Open(options_.module_path.empty() ? Session::DefaultModulePath() : options_.module_path);
  return *session_;
}

const ModuleNames& Runner::Names() {
  // Called only for its side effect: the session, and with it names_, exists before names_ is
  // returned.
  S();  // the module opened, and its names read
  return names_;
}

PIXPOINT Runner::Position(const ScenarioStep& s) {
  // Without a name, ints 0 and 1 are X and Y; with one, ParsePosition left zeros there and the
  // area's centre is used, for example a box x 10, y 20, w 31, h 10 gives (25, 25) under integer
  // division.
  if (s.name.empty()) return {static_cast<int32_t>(s.ints[0]), static_cast<int32_t>(s.ints[1])};
  const std::optional<PIXBOX> b = Names().Area(s.text, s.name);
  // Fail throws, so b is dereferenced only when the area was found.
  if (!b) Fail(UnknownName(s.text, s.name, "area"));
  return {b->x + b->w / 2, b->y + b->h / 2};
}

int Runner::ElementIndex(const ScenarioStep& s) {
  if (s.name.empty()) return static_cast<int>(s.ints[0]);
  const std::optional<int> index = Names().Element(s.text, s.name);
  if (!index) Fail(UnknownName(s.text, s.name, "element"));
  return *index;
}

std::string Runner::UnknownName(const std::string& gauge, const std::string& name, const std::string& what) {
  const ModuleNames& names = Names();
  // An empty file name means no names file was read beside the module, so there is nothing to
  // list.
  if (names.file().empty()) {
    return "no " + what + " named '" + name + "' in '" + gauge + "': no names file lies beside the module";
  }
  const std::vector<std::string> kind = what == "area" ? names.AreaNames(gauge) : names.ElementNames(gauge);
  std::string known, nearest;
  for (const std::string& n : kind) known += (known.empty() ? "'" : ", '") + n + "'";
  // At most one nearest name is asked for, so the loop sets the suggestion once or leaves it
  // empty.
  for (const std::string& n : NearestNames(name, kind, 1)) nearest = "did you mean '" + n + "'? ";
  return "gauge '" + Quoted(gauge) + "' has no " + what + " named '" + Quoted(name) + "' (" + nearest + names.file() +
         " names its " + what + "s " + (known.empty() ? "none" : known) + ")";
}

void Runner::Collect() {
  if (!session_) return;
  // Traced as soon as gathered, then appended; the runner's lists keep growing until an
  // expectation clears them.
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
  // A later `panel` line loads into the open session; the module lookup below happens only for the
  // line that opens it.
  if (session_) {
    session_->LoadPanel(path);
    return;
  }
  // The panel's module, looked up as render and serve look it up
  // (--module is for `gauge` lines).
  const PanelConfig config = ReadPanelConfig(path);
  PanelModules modules = FindPanelModules(config, {options_.gauges_dir, options_.panel_module});
  // The held count of updates goes to the new session here, as Open does for S().
  session_ = OpenPanelSession(config, modules, false, updates_done_);
  if (options_.notes)
    *options_.notes << "talvor-panel: " << scenario_.path << ": the panel runs the module "
                    << (modules.module_path.empty() ? Session::DefaultModulePath() + " (none of the panel's was found)" : modules.module_path)
                    << "\n";
  names_ = ModuleNames::ReadBeside(modules.module_path);
  if (!options_.sound_dir.empty()) session_->SetSoundDir(options_.sound_dir);
}

void Runner::SetUpdatesDone(uint64_t n) {
  updates_done_ = n;
  if (session_) session_->SetUpdateCount(n);
}

void Runner::RunUpdates(int64_t n) {
  // With no aircraft and no traced values nothing has to happen between updates, so all N run in
  // one call.
  if (!aircraft_ && (options_.trace == nullptr || !options_.trace_values)) {
    S().Run(static_cast<int>(n));
    return;
  }
  // Otherwise one update at a time: the aircraft flies before each, and the trace gets that
  // update's values after it.
  for (int64_t i = 0; i < n; ++i) {
    if (aircraft_) FlyOneUpdate(*aircraft_, *aircraft_vars_, S());
    S().Run(1);
    if (options_.trace == nullptr || !options_.trace_values) continue;
    // Collected before the values are written, so each update's event and sound lines precede its
    // value lines in the trace.
    Collect();
    options_.trace->Values(*session_);
  }
}

void Runner::Snapshot(const std::string& file) {
  // With snapshots off the line does nothing, and no session is opened for it.
  if (!options_.snapshots) return;
  const std::string dir = options_.snapshot_dir.empty() ? "." : options_.snapshot_dir;
  WritePng(S().RenderPanel(), Join(dir, file));
}

void Runner::StartAircraft() {
  // A second `aircraft on` keeps the model already flying.
  if (aircraft_) return;
  aircraft_ = std::make_unique<FlightModel>();
  aircraft_vars_ = std::make_unique<AircraftVars>(S());
  // The flight model's ground speed starts from the host's airspeed variable.
  aircraft_->set_ground_speed_kt(*aircraft_vars_, S().Get(VarAirspeed));
}

// The Runner lives only for this run; it holds references to the scenario and options, so both
// must outlive it.
void RunScenario(const Scenario& scenario, const ScenarioOptions& options) { Runner(scenario, options).Run(); }

}  // namespace talvor
