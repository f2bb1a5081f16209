/*
 * Records a live panel session as scenario lines that replay it and check how it ended. Press,
 * Move, Release, Night, Failure, Time and VariablesChanged append to history_ through Line, which
 * first turns the updates counted in pending_runs_ into `run N` lines. Sent gathers what the
 * gauges send, writes the live trace and calls Overflow at the limits. Start marks where the
 * recording begins and keeps the host's state as start_lines_. Stop and Snapshot pass that mark to
 * Build, which writes the folded setup, the recorded lines and the final expectations. TakeUp
 * restarts history from the host's current state after a reload or overflow.
 */
#include "emulator/script/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "emulator/panel/mouse.h"
#include "emulator/panel/variables.h"
#include "emulator/script/limits.h"
#include "emulator/script/verbs.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace talvor {

namespace {

// The range from VarClockHour to VarZuluMinute counts as clock tokens; the constructor leaves them
// out of tokens_, since the `time` line carries the clocks.
bool IsClock(uint32_t token) { return token >= VarClockHour && token <= VarZuluMinute; }

void Append(std::string& out, const std::vector<std::string>& lines, size_t from, size_t to) {
  for (size_t i = from; i < to && i < lines.size(); ++i) out += lines[i] + "\n";
}

// from is clamped to the size and the end to between from and the size, so a range past the end or
// reversed gives an empty vector: 3 items, from 5 to 9, gives 3 to 3.
template <typename T>
std::vector<T> Slice(const std::vector<T>& items, size_t from, size_t to) {
  from = std::min(from, items.size());
  return std::vector<T>(items.begin() + static_cast<std::ptrdiff_t>(from),
                        items.begin() + static_cast<std::ptrdiff_t>(std::max(from, std::min(to, items.size()))));
}

std::string ExpectEvents(std::vector<ScenarioStep::Event> events) {
  ScenarioStep step = StepOf("expect events");
  step.events = std::move(events);
  return ScenarioLine(step);
}

std::string ExpectSounds(std::vector<std::string> sounds) {
  ScenarioStep step = StepOf("expect sounds");
  step.sounds = std::move(sounds);
  return ScenarioLine(step);
}

// `run N` lines, none past the updates a line may ask for.
std::string RunLine(int64_t updates) {
  // The loop runs at least once, so 0 still gives one `run` line of 0; 250000 gives runs of
  // 100000, 100000 and 50000.
  std::string out;
  while (updates > 0 || out.empty()) {
    ScenarioStep step = StepOf("run");
    step.ints = {std::min(updates, kMaxScenarioLineUpdates)};
    updates -= step.ints[0];
    out += (out.empty() ? "" : "\n") + ScenarioLine(step);
  }
  return out;
}

// `set NAME VALUE` or `expect var NAME VALUE` for a token, in a person's
// unit where that gives the same value.
std::string VariableLine(const char* words, uint32_t token, double value) {
  ScenarioStep step = StepOf(words);
  const ReadableValue readable = Readable(token, value);
  step.var = readable.var;
  step.number = readable.number;
  return ScenarioLine(step);
}

bool IsComment(const std::string& line) { return !line.empty() && line[0] == '#'; }

// The updates of a `run N` line, 0 for any other.
int64_t RunUpdatesOf(const std::string& line) {
  // Only a line beginning exactly with "run " counts; strtoll reads its leading number and gives 0
  // when there is none.
  if (line.compare(0, 4, "run ") != 0) return 0;
  return std::strtoll(line.c_str() + 4, nullptr, 10);
}

// The lines before a recording, folded: its runs of updates as few lines as
// a scenario may have, its comments (pause, step, notes: the header says
// them) dropped.
void AppendFolded(std::string& out, const std::vector<std::string>& lines, size_t to) {
  // Comments are skipped without ending a stretch of runs, so run 5, a comment, run 7, then set X
  // gives one run of 12 before set X, split again by RunLine when past the line limit.
  int64_t runs = 0;
  for (size_t i = 0; i < to && i < lines.size(); ++i) {
    if (IsComment(lines[i])) continue;
    if (const int64_t n = RunUpdatesOf(lines[i]); n > 0) {
      runs += n;
      continue;
    }
    if (runs > 0) out += RunLine(runs) + "\n";
    runs = 0;
    out += lines[i] + "\n";
  }
  if (runs > 0) out += RunLine(runs) + "\n";
}

ScenarioStep Point(const char* words, int x, int y) {
  ScenarioStep step = StepOf(words);
  step.ints = {x, y};
  return step;
}

ScenarioStep Switch(const char* words, bool on) {
  ScenarioStep step = StepOf(words);
  step.flag = on;
  return step;
}

ScenarioStep Number(const char* words, double v) {
  ScenarioStep step = StepOf(words);
  step.number = v;
  return step;
}

}  // namespace

std::string Recorder::PanelLine(const std::string& panel_path) {
  ScenarioStep step = StepOf("panel");
  step.text = panel_path;
  return ScenarioLine(step);
}

Recorder::Recorder(std::string panel_path, std::string module_path, RecorderLimits limits)
    : panel_path_(std::move(panel_path)), module_path_(std::move(module_path)), limits_(limits) {
  for (uint32_t token : NamedTokens()) {
    if (!IsClock(token)) tokens_.push_back(token);
  }
}

void Recorder::Setup(const PanelHost& session, const std::vector<uint32_t>& tokens_set) {
  from_ = "the session from the previewer's start";
  Line(PanelLine(panel_path_));
  Time(session);
  for (uint32_t token : tokens_set) Line(VariableLine("set", token, session.Get(token)));
  Write(StepOf("aircraft on"));
}

std::vector<std::string> Recorder::HostLines(const PanelHost& session, bool with_press) const {
  std::vector<std::string> out;
  // The count first: what the gauges send as the panel makes them is
  // stamped with it.
  ScenarioStep updates = StepOf("updates-done");
  updates.ints = {static_cast<int64_t>(session.UpdateCount())};
  out.push_back(ScenarioLine(updates));
  out.push_back(PanelLine(panel_path_));
  {
    auto whole = [&](uint32_t token) { return static_cast<int>(std::floor(session.Get(token))); };
    const int local = whole(VarClockHour) * 60 + whole(VarClockMinute);
    const int utc = whole(VarZuluHour) * 60 + whole(VarZuluMinute);
    // Local minus UTC minutes is wrapped into 0..1439, then read as negative past 720: local 20:00
    // against UTC 22:00 gives -120, then 1320, so -2.0 hours; local 02:00 against UTC 22:00 gives
    // -1200, then 240, so +4.0; exactly 720 stays +12.
    const int offset = ((local - utc) % 1440 + 1440) % 1440;
    ScenarioStep time = StepOf("time");
    // The clocks were last set at a whole second and step once an update.
    const int64_t ticks = static_cast<int64_t>((session.UpdateCount() - clock_set_update_) % 18);
    time.ints = {whole(VarClockHour), whole(VarClockMinute), whole(VarClockSecond), ticks};
    time.number = offset > 720 ? (offset - 1440) / 60.0 : offset / 60.0;
    out.push_back(ScenarioLine(time));
  }
  for (uint32_t token : tokens_) {
    // Only values that differ from fresh_ are written; the bytes are compared, so a NaN equal in
    // bits counts as unchanged while -0.0 against 0.0 counts as changed.
    const double now = session.Get(token), fresh = fresh_.Get(token);
    if (std::memcmp(&now, &fresh, sizeof now) != 0) out.push_back(VariableLine("set", token, now));
  }
  // failures_ holds every key Failure was ever called with; only those the session still holds are
  // restated as on.
  for (uint32_t key : failures_) {
    if (!session.FailureHolds(key)) continue;
    ScenarioStep step = Switch("fail", true);
    step.ints = {key};
    out.push_back(ScenarioLine(step));
  }
  if (session.Night()) out.push_back(ScenarioLine(Switch("night", true)));
  out.push_back(ScenarioLine(StepOf("aircraft on")));
  // With no aircraft_ callback, a default-built AircraftTakeUp is used.
  const AircraftTakeUp aircraft = aircraft_ ? aircraft_() : AircraftTakeUp{};
  if (aircraft.manual_vertical_speed_fpm != 0)
    out.push_back(ScenarioLine(Number("aircraft vertical-speed", aircraft.manual_vertical_speed_fpm)));
  // The tailwind is what the aircraft keeps: a ground speed that gives it
  // back against the airspeed now, bit for bit.
  const double airspeed = std::isfinite(session.Get(VarAirspeed)) ? session.Get(VarAirspeed) : 0.0;
  double knots = airspeed + aircraft.tailwind_kt;
  // The sum can round so that subtracting the airspeed misses the tailwind; up to 8 nextafter
  // steps move knots toward an exact match, and the last value reached is kept if none matches;
  // the difference is taken on max(0, knots), so a tailwind below minus the airspeed is never
  // matched.
  for (int i = 0; i < 8 && std::max(0.0, knots) - airspeed != aircraft.tailwind_kt; ++i)
    knots = std::nextafter(knots, (std::max(0.0, knots) - airspeed < aircraft.tailwind_kt) ? HUGE_VAL : -HUGE_VAL);
  // Without a wind `aircraft on` starts it so (its ground speed the airspeed).
  if (aircraft.tailwind_kt != 0) out.push_back(ScenarioLine(Number("aircraft ground-speed", knots)));
  ScenarioStep gps = StepOf("set");
  gps.var = VariableByName("ground-speed-mps").value();
  gps.number = session.GroundSpeed();
  out.push_back(ScenarioLine(gps));
  // The press is restated only when a button is held and the caller asks for it; Start asks only
  // when the recording does not begin with that press.
  if (held_ && with_press) {
    ScenarioStep press = Point("press", held_->x, held_->y);
    press.text = held_->gauge;
    press.name = held_->area;
    out.push_back(ScenarioLine(press));
  }
  return out;
}

void Recorder::TakeUp(const PanelHost& session, const std::string& from) {
  // What was cut or lost went with the history it belonged to.
  cut_ = false;
  history_.clear();
  pending_runs_ = 0;
  recorded_runs_ = 0;
  notes_.clear();
  events_.clear();
  sounds_.clear();
  events_cut_ = false;
  from_ = from;
  const std::vector<std::string> lines = HostLines(session);
  for (const std::string& line : lines) Add(line);
  if (held_) {
    // The held press now points at the last line, and its counts restart from 0 because events_
    // and sounds_ were just emptied.
    held_->line = history_.size() - 1;
    held_->events = held_->sounds = 0;
  }
  // Kept so Build knows the setup was taken up mid-recording, and that what its fresh gauges send
  // is checked.
  taken_up_on_ = on_;
  if (on_) {
    starts_held_ = false;
    // The recording goes on from here: what it ran before cannot be
    // replayed on these gauges.
    mark_ = history_.size();
    events_mark_ = sounds_mark_ = 0;
    start_update_ = session.UpdateCount();
    start_lines_ = lines;
    trace_text_.str("");
    trace_text_.clear();
    trace_ = std::make_unique<TraceWriter>(trace_text_);
    trace_whole_ = true;
  }
}

void Recorder::Restart(const PanelHost& session, const std::string& module_path, const std::string& why) {
  // An empty module_path keeps the current one; modules_ lists reloads only while recording, for
  // Build's header.
  if (!module_path.empty()) module_path_ = module_path;
  held_.reset();  // the fresh gauges hold no button
  if (on_) modules_.push_back(module_path_ + " from update " + std::to_string(session.UpdateCount()) + " (" + why + ")");
  TakeUp(session, "the host as it stood at update " + std::to_string(session.UpdateCount()) + ", when " + why +
                      ": the gauges start afresh there");
}

void Recorder::Overflow(const PanelHost& session) {
  const std::string at = "at update " + std::to_string(session.UpdateCount());
  if (!on_) {
    TakeUp(session, "the host as it stood " + at + ", where the session outgrew what the recorder keeps");
    notes_.push_back("the session outgrew what the recorder keeps (" + std::to_string(limits_.history_lines) +
                     " lines, " + std::to_string(limits_.updates) + " updates) " + at +
                     "; the replay starts the gauges afresh from the host's state there, where the live ones had run on");
    return;
  }
  // When more than start_lines_ precedes the mark, the setup can shrink to those lines: mark 5000
  // with 12 start lines leaves 12 lines plus the recorded ones, with the mark at 12; otherwise
  // nothing can be dropped and the recording is cut.
  if (mark_ > start_lines_.size()) {
    // The part before the recording goes; the recording starts from the
    // host's state it began in.
    std::vector<std::string> kept(start_lines_);
    // recorded_runs_ is recounted from the kept lines, so the updates limit weighs only them.
    int64_t runs = 0;
    for (size_t i = mark_; i < history_.size(); ++i) {
      kept.push_back(history_[i]);
      runs += RunUpdatesOf(history_[i]);
    }
    if (held_) held_.reset();  // its press went with the part before (HostLines pressed again)
    history_ = std::move(kept);
    mark_ = start_lines_.size();
    // Cleared so Build presents the setup as run again up to the start, with what it sends
    // unchecked.
    taken_up_on_ = false;
    recorded_runs_ = runs;
    from_ = "the host as it stood at update " + std::to_string(start_update_) +
            ", where the recording began (the session before it outgrew what the recorder keeps)";
    notes_.push_back("the session before the recording outgrew what the recorder keeps (" +
                     std::to_string(limits_.history_lines) + " lines, " + std::to_string(limits_.updates) +
                     " updates) " + at + "; the replay starts the gauges afresh at the recording's start");
    return;
  }
  Cut("the recording outgrew what the recorder keeps (" + std::to_string(limits_.history_lines) + " lines, " +
      std::to_string(limits_.updates) + " updates) " + at + "; what came after is missing");
}

void Recorder::Cut(const std::string& why) {
  // Only the first reason is kept; once cut, Add drops lines and Flush drops runs until Start,
  // Stop or TakeUp clears cut_.
  if (cut_) return;
  cut_ = true;
  trace_whole_ = false;  // the live trace ends where the scenario does
  notes_.push_back(why);
}

std::vector<std::string> Recorder::Warnings() const {
  return on_ ? notes_ : std::vector<std::string>{};
}

void Recorder::Write(const ScenarioStep& step) { Line(ScenarioLine(step)); }
void Recorder::Move(int x, int y) {
  if (held_) held_->moved = true;
  Write(Point("move", x, y));
}
void Recorder::Release() {
  // held_ is emptied on every path, whether the press becomes a click or a release follows.
  const std::optional<Held> held = std::move(held_);
  held_.reset();
  // Down and up where it was, nothing between: one click, the updates it
  // was held after it, where the area takes no repeats (a click repeats
  // from its first update held, a press from its 8th).
  if (held && !held->moved && held->line + 1 == history_.size() && (!on_ || held->line >= mark_) &&
      (pending_runs_ == 0 || !held->repeats)) {
    // Folding needs the press to be the last history line (nothing written since, with unflushed
    // runs aside), inside the recording when one runs, and an area without repeats if updates
    // passed while held; the press line is then rewritten as a click, and the pending runs follow
    // it.
    ScenarioStep click = Point("click", held->x, held->y);
    click.text = held->gauge;
    click.name = held->area;
    history_.back() = ScenarioLine(click);
    return;
  }
  Write(StepOf("release"));
}
void Recorder::Night(bool on) { Write(Switch("night", on)); }
void Recorder::AircraftVerticalSpeed(double fpm) { Write(Number("aircraft vertical-speed", fpm)); }
void Recorder::AircraftGroundSpeed(double knots) { Write(Number("aircraft ground-speed", knots)); }

void Recorder::Failure(uint32_t key, bool on) {
  failures_.insert(key);
  ScenarioStep step = Switch("fail", on);
  step.ints = {key};
  Write(step);
}

void Recorder::Flush() {
  if (pending_runs_ == 0) return;
  const int64_t n = pending_runs_;
  // pending_runs_ is emptied before the cut check, so runs after a cut are dropped rather than
  // kept for later.
  pending_runs_ = 0;
  if (cut_) return;
  // recorded_runs_ is what Sent weighs against limits_.updates.
  recorded_runs_ += n;
  const std::string lines = RunLine(n);
  for (size_t at = 0; at < lines.size();) {
    // find gives npos past the last line; clamping it to the size adds that last piece too.
    const size_t end = std::min(lines.find('\n', at), lines.size());
    Add(lines.substr(at, end - at));
    at = end + 1;
  }
}

void Recorder::Line(const std::string& line) {
  // Flushing first puts the updates waited before this action ahead of it in replay order.
  Flush();
  Add(line);
}

void Recorder::Add(const std::string& line) {
  if (cut_) return;
  history_.push_back(line);
}

void Recorder::Sent(const PanelHost& session, const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds,
                    bool after_update) {
  for (const SentEvent& e : events) events_.push_back({e.event, e.value});
  for (const PlayedSound& s : sounds) sounds_.push_back(s.name);
  // Events and sounds share the history line limit; past it they are emptied, collection starts
  // again, and events_cut_ makes Build expect any events and sounds.
  if (events_.size() + sounds_.size() > limits_.history_lines) {
    // Only the end's expectations read them: those go unchecked, and say so.
    if (!events_cut_ && on_) notes_.push_back("the recording sent more events and sounds than the recorder keeps (" +
                                              std::to_string(limits_.history_lines) + "); the end does not check them");
    events_cut_ = true;
    events_.clear();
    sounds_.clear();
    events_mark_ = sounds_mark_ = 0;
  }
  // Overflow is checked only after an update, and not once the recording is cut.
  if (after_update && !cut_ &&
      (history_.size() >= limits_.history_lines || recorded_runs_ + pending_runs_ >= limits_.updates)) {
    Overflow(session);
  }
  if (!on_ || !trace_ || !trace_whole_) return;
  trace_->Events(events);
  trace_->Sounds(sounds);
  if (after_update) trace_->Values(session);
  // The size is checked after writing, so the trace may pass trace_bytes by one call's output
  // before it stops.
  if (trace_text_.tellp() > static_cast<std::streamoff>(limits_.trace_bytes)) {
    trace_whole_ = false;
    notes_.push_back("the live trace stopped at update " + std::to_string(session.UpdateCount()) + ", at " +
                     std::to_string(limits_.trace_bytes) + " bytes; the scenario goes on past it");
  }
}

ModuleNames Recorder::Names() const {
  try {
    return ModuleNames::ReadBeside(module_path_);
  } catch (const std::exception&) {
    return {};  // a names file that cannot be read: positions, as without one
  }
}

std::string Recorder::AreaNameFor(const PanelHost& session, const std::string& gauge, int x, int y) const {
  const ModuleNames names = Names();
  const std::string name = names.AreaAt(gauge, x, y);
  if (name.empty()) return "";
  const std::optional<PIXBOX> box = names.Area(gauge, name);
  const InstanceInfo info = session.Info(session.Instance(gauge));
  const GaugeRecords records = session.Records(gauge);
  const MouseList list = ReadMouseList(records.mouse.data(), info.face_width, info.face_height);
  const MouseNode* here = FindChild(list, x, y, kMouseLeftSingle);
  // For example, an area at x 10, y 20, 30 wide and 10 high is tested at its centre (25, 25).
  const MouseNode* centre = FindChild(list, box->x + box->w / 2, box->y + box->h / 2, kMouseLeftSingle);
  // A replayed name presses the area's centre: the same area must take it,
  // and one that follows drags reads the point, so keeps its position.
  if (here == nullptr || here != centre || (here->entry->flags & kMouseLeftDrag) != 0) return "";
  return name;
}

void Recorder::Press(const PanelHost& session, int instance, int x, int y) {
  const std::string gauge = session.Info(instance).gauge;
  // A press on an instance other than the one Instance gives for its gauge name is noted, since
  // the line names only the gauge.
  if (session.Instance(gauge) != instance) {
    notes_.push_back("instance " + std::to_string(instance) + " of " + gauge +
                     " was pressed; a scenario's press reaches the first instance of a gauge only");
  }
  if (on_) touched_.insert(session.Instance(gauge));
  ScenarioStep step = Point("press", x, y);
  step.text = gauge;
  // An empty name leaves the press to its position alone.
  step.name = AreaNameFor(session, gauge, x, y);
  Write(step);
  // The area the host gives the button, as it finds it.
  const InstanceInfo info = session.Info(session.Instance(gauge));
  const GaugeRecords records = session.Records(gauge);
  const MouseList list = ReadMouseList(records.mouse.data(), info.face_width, info.face_height);
  const MouseNode* hit = FindChild(list, x, y, kMouseLeftSingle);
  // Failing a left-single node, a repeat or drag node is looked for; only a repeat flag marks the
  // hold as repeating, which Release uses to decide whether a click may stand.
  if (hit == nullptr) hit = FindChild(list, x, y, kMouseRepeat | kMouseLeftDrag);
  // The press's line index and the counts of events and sounds sent so far let Start begin a
  // recording at this press.
  held_ = Held{gauge, step.name, x, y, history_.size() - 1, hit != nullptr && (hit->entry->flags & kMouseRepeat) != 0,
               false, session.UpdateCount(), events_.size(), sounds_.size()};
}

std::vector<double> Recorder::Variables(const PanelHost& session) const {
  // Values come in tokens_ order, the order in which VariablesChanged reads `before`.
  std::vector<double> values;
  values.reserve(tokens_.size());
  for (uint32_t token : tokens_) values.push_back(session.Get(token));
  return values;
}

void Recorder::VariablesChanged(const PanelHost& session, const std::vector<double>& before) {
  for (size_t i = 0; i < tokens_.size() && i < before.size(); ++i) {
    const double now = session.Get(tokens_[i]);
    // Bit for bit: a NaN written over a NaN is no change.
    if (std::memcmp(&now, &before[i], sizeof now) == 0) continue;
    const std::string name = TokenName(tokens_[i]);
    Line(VariableLine("set", tokens_[i], now));
    // Each name set while recording is kept once, so Build can expect its final value.
    if (on_ && std::find(set_.begin(), set_.end(), name) == set_.end()) set_.push_back(name);
  }
}

void Recorder::Time(const PanelHost& session) {
  // Kept for HostLines, which counts the updates since this setting as ticks within the second.
  clock_set_update_ = session.UpdateCount();
  auto whole = [&](uint32_t token) { return static_cast<int>(std::floor(session.Get(token))); };
  const int local = whole(VarClockHour) * 60 + whole(VarClockMinute);
  const int utc = whole(VarZuluHour) * 60 + whole(VarZuluMinute);
  const int offset = ((local - utc) % 1440 + 1440) % 1440;
  ScenarioStep step = StepOf("time");
  step.ints = {whole(VarClockHour), whole(VarClockMinute), whole(VarClockSecond)};
  step.number = offset > 720 ? (offset - 1440) / 60.0 : offset / 60.0;
  Write(step);
}

void Recorder::Start(const PanelHost& session) {
  if (on_) return;
  // Flushing before the mark puts the updates waited so far into the setup.
  Flush();
  on_ = true;
  cut_ = false;
  taken_up_on_ = false;
  mark_ = history_.size();
  // Only what the recording sees is expected: the setup's go unchecked.
  // Begun with a button held, it begins with the press it needs, and what
  // the press sent.
  starts_held_ = held_ && held_->line < history_.size() && !events_cut_ && held_->events <= events_.size() &&
                 held_->sounds <= sounds_.size();
  if (starts_held_) {
    mark_ = held_->line;
    held_update_ = held_->update;
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(held_->events));
    sounds_.erase(sounds_.begin(), sounds_.begin() + static_cast<std::ptrdiff_t>(held_->sounds));
  } else {
    events_.clear();
    sounds_.clear();
  }
  events_cut_ = false;
  events_mark_ = sounds_mark_ = 0;
  // When the recording begins with the held press, that press is already in the recorded lines, so
  // start_lines_ restates it only otherwise.
  start_lines_ = HostLines(session, !starts_held_);
  modules_ = {module_path_ + " from update " + std::to_string(session.UpdateCount())};
  start_update_ = session.UpdateCount();
  touched_.clear();
  if (starts_held_) touched_.insert(session.Instance(held_->gauge));
  set_.clear();
  trace_text_.str("");
  trace_text_.clear();
  trace_ = std::make_unique<TraceWriter>(trace_text_);
  trace_whole_ = true;
}

std::string Recorder::Stop(const PanelHost& session) {
  // When not recording, the last built scenario is returned again, or "" if none has been built
  // yet.
  if (!on_) return last_scenario_;
  Flush();
  last_scenario_ = Build(session, mark_, events_mark_, sounds_mark_, start_update_, touched_);
  last_trace_ = trace_text_.str();
  on_ = false;
  cut_ = false;
  trace_.reset();
  trace_text_.str("");
  return last_scenario_;
}

std::string Recorder::Snapshot(const PanelHost& session) const {
  if (on_) return Build(session, mark_, events_mark_, sounds_mark_, start_update_, touched_);
  if (!last_scenario_.empty()) return last_scenario_;
  // Never recorded: the whole session is the recording, every gauge pinned.
  std::set<int> all;
  // Instance maps each instance's gauge name back to one instance, so a gauge with several
  // instances is pinned once.
  for (int i = 0; i < session.InstanceCount(); ++i) all.insert(session.Instance(session.Info(i).gauge));
  return Build(session, 0, 0, 0, 0, all);
}

std::string Recorder::Build(const PanelHost& session, size_t mark, size_t events_mark, size_t sounds_mark,
                            uint64_t start_update, const std::set<int>& touched) const {
  std::string out;
  out += "# Recorded in the talvor-panel previewer.\n";
  out += "# panel:  " + panel_path_ + "\n";
  out += "# module: " + module_path_ + "\n";
  if (on_ && modules_.size() > 1) {
    out += "# The recording ran these modules in turn; it replays the part after the last reload:\n";
    for (const std::string& part : modules_) out += "#   " + part + "\n";
  }
  out += "# Replay: talvor-panel run THIS.scenario [--gauges FOLDER-OF-THE-MODULE] [--trace OUT.jsonl --trace-values]\n";
  for (const std::string& note : notes_) out += "# warning: " + note + "\n";
  // A mark of 0 means nothing precedes the recording, so the setup part is left out.
  if (mark > 0) {
    // Taken up as the recording went on, what the fresh gauges send is the
    // recording's.
    const bool checked = on_ && taken_up_on_;
    out += "# ---- setup: " + from_ + ";\n";
    if (checked) {
      out += "# the recording goes on from there (what the fresh gauges send is checked) ----\n";
    } else {
      out += "# run again up to update " + std::to_string(start_update) +
             ", where the recording begins (what it sends is not checked) ----\n";
    }
    AppendFolded(out, history_, mark);
    // After an unchecked setup, the `expect ... any` lines leave what it sent unchecked before the
    // recording starts.
    if (!checked) out += "expect events any\nexpect sounds any\n";
  }
  out += "# ---- the recording starts here (update " + std::to_string(start_update) + ") ----\n";
  if (on_ && starts_held_)
    out += "# begun with the button held: its press, at update " + std::to_string(held_update_) + ", comes first\n";
  Append(out, history_, mark, history_.size());
  // Updates not yet flushed are written here, leaving history_ untouched, as Build is const.
  if (pending_runs_ > 0 && !cut_) out += RunLine(pending_runs_) + "\n";
  // A cut recording ends without expectations, since its lines stop before what it saw at the end.
  if (cut_) {
    out += "# ---- the recording was cut here: what it saw at its end is not checked ----\n";
    return out;
  }
  out += "# ---- what was seen at the end (update " + std::to_string(session.UpdateCount()) + ") ----\n";
  if (events_cut_) {
    out += "expect events any\nexpect sounds any\n";
  } else {
    out += ExpectEvents(Slice(events_, events_mark, events_.size())) + "\n";
    out += ExpectSounds(Slice(sounds_, sounds_mark, sounds_.size())) + "\n";
  }
  const ModuleNames names = Names();
  for (int instance : touched) {
    ScenarioStep step = StepOf("expect value");
    step.text = session.Info(instance).gauge;
    for (int k = 1; k <= session.ElementCount(instance); ++k) {
      const ElementState e = session.Element(instance, k);
      step.ints = {k};
      step.name = names.ElementName(step.text, k);
      // An element is flagged when it is not drawn, or when it is an icon with no frame; an icon
      // with a frame is expected by frame, and any other element by value.
      step.flag = !e.drawn || (e.kind == kElementIcon && !e.frame);
      step.number = e.kind == kElementIcon && e.frame ? *e.frame : e.value;
      out += ScenarioLine(step) + "\n";
    }
  }
  for (const std::string& name : set_) {
    const auto token = TokenByName(name);
    if (token) out += VariableLine("expect var", *token, session.Get(*token)) + "\n";
  }
  return out;
}

}  // namespace talvor
