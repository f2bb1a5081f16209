// Recording the previewer's session as a scenario. The simulation thread
// tells the recorder every command at the update it is applied and every
// update that passes, from the previewer's start: a recording is that whole
// history (the state it started from is reached the same way), with the
// part the user recorded marked and `expect` lines at its end pinning what
// they saw. `talvor-panel run` replays it update for update.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/panel/names.h"
#include "emulator/panel/session.h"
#include "emulator/script/scenario.h"
#include "emulator/script/trace.h"

namespace talvor {

class Recorder {
 public:
  // Beyond these the history is no longer whole: recordings say so.
  static constexpr size_t kMaxHistoryLines = 200000;
  static constexpr size_t kMaxTraceBytes = 64u << 20;

  Recorder(std::string panel_path, std::string module_path);

  // The session as the previewer starts it, before its first update: the
  // panel, the clocks, the variables the previewer set, its aircraft.
  void Setup(const PanelHost& session, const std::vector<uint32_t>& tokens_set);

  // A command applied, written as a scenario line by its verb; the updates
  // since the previous one go before it as `run N`.
  void Write(const ScenarioStep& step);
  void Update() { ++pending_runs_; }
  // What the module sent since the last call (in the order the page's log
  // shows it), and after an update every element's value.
  void Sent(const PanelHost& session, const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds,
            bool after_update);

  void Press(const PanelHost& session, int instance, int x, int y);
  void Move(int x, int y);
  void Release();
  void Failure(uint32_t key, bool on);
  void Night(bool on);
  void AircraftVerticalSpeed(double fpm);
  void AircraftGroundSpeed(double knots);
  void Pause(bool on) { Comment(on ? "paused" : "running"); }
  void Step(int n) { Comment("step " + std::to_string(n)); }
  // Something the file cannot replay (a module reloaded under the session):
  // a comment where it happened and a warning in the header.
  void Note(const std::string& why) {
    notes_.push_back(why);
    Comment(why);
  }

  // The host variables (all of the table's, the clocks aside) before a
  // side-panel change; after it, VariablesChanged writes a `set` for each
  // one it changed.
  std::vector<double> Variables(const PanelHost& session) const;
  void VariablesChanged(const PanelHost& session, const std::vector<double>& before);
  // The clocks as they are now, as a `time` line.
  void Time(const PanelHost& session);

  bool On() const { return on_; }
  void Start(const PanelHost& session);
  // Ends the recording: the scenario text (also kept as LastScenario) and
  // the live trace of the recorded updates (LastTrace).
  std::string Stop(const PanelHost& session);
  // The session so far as a scenario, whether or not a recording is on,
  // with the expectations of a Stop now (for a report).
  std::string Snapshot(const PanelHost& session) const;

  const std::string& LastScenario() const { return last_scenario_; }
  const std::string& LastTrace() const { return last_trace_; }

  // The `panel` line naming this panel file.
  static std::string PanelLine(const std::string& panel_path);

 private:
  // The names beside the module, read afresh (a rebuilt module may rename).
  ModuleNames Names() const;
  // The area a press at (x, y) is written by, "" where it keeps its position.
  std::string AreaNameFor(const PanelHost& session, const std::string& gauge, int x, int y) const;
  void Comment(const std::string& text) { Line("# " + text); }
  // A line after the updates since the previous one.
  void Line(const std::string& line);
  void Add(const std::string& line);
  void Flush();
  std::string Build(const PanelHost& session, size_t mark, size_t events_mark, size_t sounds_mark, uint64_t start_update,
                    const std::set<int>& touched) const;

  std::string panel_path_, module_path_;
  std::vector<std::string> history_;
  int64_t pending_runs_ = 0;
  int64_t recorded_runs_ = 0;  // updates in the history's run lines
  bool whole_ = true;
  std::vector<std::string> notes_;  // why a recording may not replay exactly
  std::vector<uint32_t> tokens_;    // the variables a control change is looked for in

  // Events and sounds from the start, for `expect` lines.
  std::vector<ScenarioStep::Event> events_;
  std::vector<std::string> sounds_;

  bool on_ = false;
  size_t mark_ = 0;               // history lines before the recording
  size_t events_mark_ = 0, sounds_mark_ = 0;
  uint64_t start_update_ = 0;
  std::set<int> touched_;         // instances pressed while recording
  std::vector<std::string> set_;  // variables set while recording, by name
  std::ostringstream trace_text_;
  std::unique_ptr<TraceWriter> trace_;
  bool trace_whole_ = true;

  std::string last_scenario_, last_trace_;
};

}  // namespace talvor
