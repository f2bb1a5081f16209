// Recording the previewer's session as a scenario. The simulation thread
// tells the recorder every command at the update it is applied and every
// update that passes, from the last point where the gauges' state is known
// (the previewer's start, or a reload that made them afresh, taken up from
// the host's state there): a recording is that history (the state it
// started from is reached the same way), with the part the user recorded
// marked and `expect` lines at its end pinning what they saw.
// `talvor-panel run` replays it update for update.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/panel/host_state.h"
#include "emulator/panel/names.h"
#include "emulator/panel/session.h"
#include "emulator/script/scenario.h"
#include "emulator/script/limits.h"
#include "emulator/script/trace.h"

namespace talvor {

// The previewer's aircraft as a taken-up history starts it.
struct AircraftTakeUp {
  double manual_vertical_speed_fpm = 0;
  double tailwind_kt = 0;
};

class Recorder {
 public:
  Recorder(std::string panel_path, std::string module_path, RecorderLimits limits = {});

  // Where the aircraft's own state is read when the history is taken up
  // from the host's state.
  void FollowAircraft(std::function<AircraftTakeUp()> read) { aircraft_ = std::move(read); }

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
  // Something the file cannot replay: a comment where it happened and a
  // warning in the header.
  void Note(const std::string& why) {
    notes_.push_back(why);
    Comment(why);
  }
  // The gauges were made afresh (a module rebuilt, the panel file read
  // again; `module_path` the module now running, "" for the same): the
  // history starts again from the host's state, and a recording on goes on
  // from there.
  void Restart(const PanelHost& session, const std::string& module_path, const std::string& why);
  // What a recording on cannot replay, or has lost, as the page shows it.
  std::vector<std::string> Warnings() const;

  // The host variables (all of the table's, the clocks aside) before a
  // side-panel change; after it, VariablesChanged writes a `set` for each
  // one it changed.
  std::vector<double> Variables(const PanelHost& session) const;
  void VariablesChanged(const PanelHost& session, const std::vector<double>& before);
  // The clocks as they are now, as a `time` line.
  void Time(const PanelHost& session);

  bool On() const { return on_; }
  // The update the recording on starts at (after a reload: the reload's).
  uint64_t StartUpdate() const { return start_update_; }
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
  // The lines that take a fresh session to the host's state now: the
  // panel, the update count, the clocks, the variables a fresh host does
  // not hold, failures, night, the aircraft; the press of a button held.
  std::vector<std::string> HostLines(const PanelHost& session, bool with_press = true) const;
  // The history from the host's state now, the gauges' own state aside.
  void TakeUp(const PanelHost& session, const std::string& from);
  // Past a limit: the history taken up afresh, or the recording cut.
  void Overflow(const PanelHost& session);
  void Cut(const std::string& why);

  std::string panel_path_, module_path_;
  RecorderLimits limits_;
  std::function<AircraftTakeUp()> aircraft_;
  HostState fresh_;                  // a fresh host's variables, to write only the others
  std::set<uint32_t> failures_;      // keys failed by a command, to check at a take-up
  uint64_t clock_set_update_ = 0;    // the update the clocks were last set at a whole second
  std::string from_;                 // where the history starts, for the setup's heading
  std::vector<std::string> start_lines_;  // the host's state at Start, should the setup be let go
  std::vector<std::string> modules_;      // the modules a recording on ran, in turn
  bool taken_up_on_ = false;               // the history taken up while the recording was on
  bool cut_ = false;                       // a recording past every limit: its end is lost
  bool events_cut_ = false;                // more events than kept: the end's are not checked
  // The button down, as its press line: a press and release with nothing
  // between become one click.
  struct Held {
    std::string gauge, area;
    int x = 0, y = 0;
    size_t line = 0;       // the press's line in the history
    bool repeats = false;  // its area takes repeats: the updates held matter
    bool moved = false;
    uint64_t update = 0;
    size_t events = 0, sounds = 0;  // what was sent before it
  };
  bool starts_held_ = false;  // the recording begins with the press of a button held
  uint64_t held_update_ = 0;  // and that press's update
  std::optional<Held> held_;
  std::vector<std::string> history_;
  int64_t pending_runs_ = 0;
  int64_t recorded_runs_ = 0;  // updates in the history's run lines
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
