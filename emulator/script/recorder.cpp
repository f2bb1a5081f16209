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

bool IsClock(uint32_t token) { return token >= VarClockHour && token <= VarZuluMinute; }

void Append(std::string& out, const std::vector<std::string>& lines, size_t from, size_t to) {
  for (size_t i = from; i < to && i < lines.size(); ++i) out += lines[i] + "\n";
}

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
  std::string out;
  while (updates > 0 || out.empty()) {
    ScenarioStep step = StepOf("run");
    step.ints = {std::min(updates, kMaxScenarioLineUpdates)};
    updates -= step.ints[0];
    out += (out.empty() ? "" : "\n") + ScenarioLine(step);
  }
  return out;
}

// `set NAME VALUE` or `expect var NAME VALUE` for a token.
std::string VariableLine(const char* words, uint32_t token, double value) {
  ScenarioStep step = StepOf(words);
  step.var = VariableByName(TokenName(token)).value();
  step.number = value;
  return ScenarioLine(step);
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

Recorder::Recorder(std::string panel_path, std::string module_path)
    : panel_path_(std::move(panel_path)), module_path_(std::move(module_path)) {
  for (uint32_t token : NamedTokens()) {
    if (!IsClock(token)) tokens_.push_back(token);
  }
}

void Recorder::Setup(const PanelHost& session, const std::vector<uint32_t>& tokens_set) {
  Line(PanelLine(panel_path_));
  Time(session);
  for (uint32_t token : tokens_set) Line(VariableLine("set", token, session.Get(token)));
  Write(StepOf("aircraft on"));
}

void Recorder::Write(const ScenarioStep& step) { Line(ScenarioLine(step)); }
void Recorder::Move(int x, int y) { Write(Point("move", x, y)); }
void Recorder::Release() { Write(StepOf("release")); }
void Recorder::Night(bool on) { Write(Switch("night", on)); }
void Recorder::AircraftVerticalSpeed(double fpm) { Write(Number("aircraft vertical-speed", fpm)); }
void Recorder::AircraftGroundSpeed(double knots) { Write(Number("aircraft ground-speed", knots)); }

void Recorder::Failure(uint32_t key, bool on) {
  ScenarioStep step = Switch("fail", on);
  step.ints = {key};
  Write(step);
}

void Recorder::Flush() {
  if (pending_runs_ == 0) return;
  const int64_t n = pending_runs_;
  pending_runs_ = 0;
  if (recorded_runs_ <= kMaxScenarioUpdates && recorded_runs_ + n > kMaxScenarioUpdates) {
    notes_.push_back("the session ran more updates than a scenario may (" + std::to_string(kMaxScenarioUpdates) + ")");
  }
  recorded_runs_ += n;
  Add(RunLine(n));
}

void Recorder::Line(const std::string& line) {
  Flush();
  Add(line);
}

void Recorder::Add(const std::string& line) {
  if (history_.size() >= kMaxHistoryLines) {
    if (whole_) notes_.push_back("the session outgrew the recorder's history; what came after is missing");
    whole_ = false;
    return;
  }
  history_.push_back(line);
}

void Recorder::Sent(const PanelHost& session, const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds,
                    bool after_update) {
  for (const SentEvent& e : events) {
    if (events_.size() < kMaxHistoryLines) events_.push_back({e.event, e.value});
  }
  for (const PlayedSound& s : sounds) {
    if (sounds_.size() < kMaxHistoryLines) sounds_.push_back(s.name);
  }
  if (!on_ || !trace_ || !trace_whole_) return;
  trace_->Events(events);
  trace_->Sounds(sounds);
  if (after_update) trace_->Values(session);
  if (trace_text_.tellp() > static_cast<std::streamoff>(kMaxTraceBytes)) trace_whole_ = false;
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
  const MouseNode* centre = FindChild(list, box->x + box->w / 2, box->y + box->h / 2, kMouseLeftSingle);
  // A replayed name presses the area's centre: the same area must take it,
  // and one that follows drags reads the point, so keeps its position.
  if (here == nullptr || here != centre || (here->entry->flags & kMouseLeftDrag) != 0) return "";
  return name;
}

void Recorder::Press(const PanelHost& session, int instance, int x, int y) {
  const std::string gauge = session.Info(instance).gauge;
  if (session.Instance(gauge) != instance) {
    notes_.push_back("instance " + std::to_string(instance) + " of " + gauge +
                     " was pressed; a scenario's press reaches the first instance of a gauge only");
  }
  if (on_) touched_.insert(session.Instance(gauge));
  ScenarioStep step = Point("press", x, y);
  step.text = gauge;
  step.name = AreaNameFor(session, gauge, x, y);
  Write(step);
}

std::vector<double> Recorder::Variables(const PanelHost& session) const {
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
    if (on_ && std::find(set_.begin(), set_.end(), name) == set_.end()) set_.push_back(name);
  }
}

void Recorder::Time(const PanelHost& session) {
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
  Flush();
  on_ = true;
  mark_ = history_.size();
  events_mark_ = events_.size();
  sounds_mark_ = sounds_.size();
  start_update_ = session.UpdateCount();
  touched_.clear();
  set_.clear();
  trace_text_.str("");
  trace_text_.clear();
  trace_ = std::make_unique<TraceWriter>(trace_text_);
  trace_whole_ = true;
}

std::string Recorder::Stop(const PanelHost& session) {
  if (!on_) return last_scenario_;
  Flush();
  last_scenario_ = Build(session, mark_, events_mark_, sounds_mark_, start_update_, touched_);
  last_trace_ = trace_text_.str();
  on_ = false;
  trace_.reset();
  trace_text_.str("");
  return last_scenario_;
}

std::string Recorder::Snapshot(const PanelHost& session) const {
  if (on_) return Build(session, mark_, events_mark_, sounds_mark_, start_update_, touched_);
  if (!last_scenario_.empty()) return last_scenario_;
  // Never recorded: the whole session is the recording, every gauge pinned.
  std::set<int> all;
  for (int i = 0; i < session.InstanceCount(); ++i) all.insert(session.Instance(session.Info(i).gauge));
  return Build(session, 0, 0, 0, 0, all);
}

std::string Recorder::Build(const PanelHost& session, size_t mark, size_t events_mark, size_t sounds_mark,
                            uint64_t start_update, const std::set<int>& touched) const {
  std::string out;
  out += "# Recorded in the talvor-panel previewer.\n";
  out += "# panel:  " + panel_path_ + "\n";
  out += "# module: " + module_path_ + "\n";
  out += "# Replay: talvor-panel run THIS.scenario [--gauges FOLDER-OF-THE-MODULE] [--trace OUT.jsonl --trace-values]\n";
  out += "# The session from the previewer's start, so that the gauges reach the state the\n";
  out += "# recording began in; the recording proper starts at update " + std::to_string(start_update) + ".\n";
  for (const std::string& note : notes_) out += "# warning: this may not replay exactly: " + note + "\n";
  Append(out, history_, 0, mark);
  out += "# ---- the recording starts here (update " + std::to_string(start_update) + ") ----\n";
  out += ExpectEvents(Slice(events_, 0, events_mark)) + "\n";
  out += ExpectSounds(Slice(sounds_, 0, sounds_mark)) + "\n";
  Append(out, history_, mark, history_.size());
  if (pending_runs_ > 0) out += RunLine(pending_runs_) + "\n";
  out += "# ---- what was seen at the end (update " + std::to_string(session.UpdateCount()) + ") ----\n";
  out += ExpectEvents(Slice(events_, events_mark, events_.size())) + "\n";
  out += ExpectSounds(Slice(sounds_, sounds_mark, sounds_.size())) + "\n";
  const ModuleNames names = Names();
  for (int instance : touched) {
    ScenarioStep step = StepOf("expect value");
    step.text = session.Info(instance).gauge;
    for (int k = 1; k <= session.ElementCount(instance); ++k) {
      const ElementState e = session.Element(instance, k);
      step.ints = {k};
      step.name = names.ElementName(step.text, k);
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
