// The previewer's life: the panel as the pages see it, set up once, and the
// simulation thread that runs the updates and the commands requests queue.
#include "emulator/serve/serve_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/files/text.h"
#include "emulator/panel/elements.h"
#include "emulator/panel/mouse.h"
#include "emulator/script/scenario.h"
#include "emulator/panel/sounds.h"
#include "host/records.h"

namespace talvor {

namespace {

std::string RandomId() {
  std::random_device rd;
  std::ostringstream s;
  s << std::hex << rd() << rd();
  return s.str();
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> FailureList(const FAILURE_RECORD* list) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (size_t i = 0; list && i < kMaxFailureRecords && list[i].key != 0; ++i) out.emplace_back(list[i].key, list[i].action);
  return out;
}

// A gauge's mouse areas as /api/panel lists them.
json MouseAreas(const GAUGEHDR* header, const InstanceInfo& info) {
  json areas = json::array();
  const MouseList list = ReadMouseList(header->mouse_rects, info.face_width, info.face_height);
  for (const MouseNode& node : list.nodes) {
    json a = {{"type", node.entry->type},
              {"box", {node.x, node.y, node.w, node.h}},
              {"depth", node.depth},
              {"cursor", node.entry->cursor},
              {"help_id", node.entry->help_id},
              {"flags", node.entry->flags}};
    if (node.tooltip && node.tooltip->function.tooltip) a["tooltip"] = node.tooltip->function.tooltip;
    areas.push_back(std::move(a));
  }
  return areas;
}

// ---- life cycle --------------------------------------------------------------

Previewer::Previewer(std::unique_ptr<Session> session, PreviewOptions options)
    : session_(std::move(session)), options_(std::move(options)), model_(options_.model), pub_(std::make_unique<Published>()) {
  if (!session_) throw std::invalid_argument("the previewer needs a session");
  vars_ = std::make_unique<SessionVars>(*session_);
  boot_ = RandomId();
  if (!options_.sound_dir.empty()) session_->SetSoundDir(options_.sound_dir);
  if (options_.start_airborne) {
    // Cruise: the throttle for about 110 kt, and the speed it settles at.
    const double throttle = std::round(16383 * 110 / model_.settings().max_airspeed_kt);
    session_->Set(VarAltitudeMeters, AltitudeMetresForFeet(3000));
    session_->Set(VarThrottleLever, throttle);
    session_->Set(VarAirspeed, model_.settings().max_airspeed_kt * throttle / 16383);
  }
  model_.set_ground_speed_kt(*vars_, session_->Get(VarAirspeed));

  // The panel as the pages see it; fixed from here on.
  const int n = session_->InstanceCount();
  json gauges = json::array();
  int extent_w = 0, extent_h = 0;
  for (int i = 0; i < n; ++i) {
    const InstanceInfo info = session_->Info(i);
    infos_.push_back(info);
    extent_w = std::max(extent_w, info.x + info.width);
    extent_h = std::max(extent_h, info.y + info.height);
    const GAUGEHDR* header = session_->GaugeHeader(info.gauge);

    std::vector<ElementRecord> records;
    for (const ELEMENT_HEADER* e : DrawingOrder(header->elements ? *header->elements : nullptr, info.gauge))
      records.push_back({e->image_flags, FailureList(e->failures)});
    element_records_.push_back(std::move(records));

    json areas = MouseAreas(header, info);
    gauges.push_back({{"index", i},
                      {"name", info.gauge},
                      {"window", info.window},
                      {"line", info.line},
                      {"parameter", AsUtf8(info.parameter)},
                      {"x", info.x},
                      {"y", info.y},
                      {"w", info.width},
                      {"h", info.height},
                      {"face_w", info.face_width},
                      {"face_h", info.face_height},
                      {"areas", std::move(areas)}});
  }
  const PanelWindow window = session_->Window();
  const auto colour = [](uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return std::string(text);
  };
  const std::string background = colour(window.background_rgb);
  // Every window and canvas of the panel, which the page opens and closes
  // over the main panel, and the gauges that do not run, named with why.
  json windows = json::array();
  for (int w = 0; w < session_->WindowCount(); ++w) {
    const PanelWindow pw = session_->WindowAt(w);
    const auto pair = [](bool has, double a, double b) { return has ? json::array({a, b}) : json(nullptr); };
    windows.push_back({{"index", w},
                       {"name", pw.name},
                       {"title", AsUtf8(pw.title)},
                       {"ident", AsUtf8(pw.ident)},
                       {"width", pw.width},
                       {"height", pw.height},
                       {"background", colour(pw.background_rgb)},
                       {"canvas", pw.canvas},
                       {"visible", pw.visible},
                       {"created", pw.created},
                       {"position", pw.position},
                       {"window_pos", pair(pw.has_window_pos, pw.pos_x, pw.pos_y)},
                       {"window_size", pair(pw.has_window_size, pw.size_x, pw.size_y)},
                       {"line", pw.line},
                       {"picture", AsUtf8(pw.picture)},
                       {"night_picture", AsUtf8(pw.night_picture)}});
  }
  json placeholders = json::array();
  for (const PlaceholderInfo& p : session_->Placeholders()) {
    placeholders.push_back({{"window", p.window},
                            {"module", AsUtf8(p.module)},
                            {"name", AsUtf8(p.gauge)},
                            {"why", AsUtf8(p.why)},
                            {"x", p.x},
                            {"y", p.y},
                            {"w", p.width},
                            {"h", p.height},
                            {"line", p.line},
                            {"parameter", AsUtf8(p.parameter)}});
  }
  json warnings = json::array();
  for (const std::string& w : session_->PanelWarnings()) warnings.push_back(AsUtf8(w));
  json controls = json::array();
  for (const Control& c : Controls()) {
    json j = {{"key", c.key}, {"label", c.label}, {"unit", c.unit}, {"kind", c.kind}};
    if (c.kind == "number") j.update({{"min", c.min}, {"max", c.max}, {"step", c.step}});
    if (!c.options.empty()) j["options"] = c.options;
    controls.push_back(std::move(j));
  }
  json failures = json::array();
  for (const FailureLabel& failure : kFailures) {
    const uint32_t key = failure.key;
    json f = {{"key", key}, {"label", failure.label}};
    // No gauge shows it (the levers keep working): the previewer's aircraft does.
    if (key == kFailEngine) f["effect"] = "no thrust: the airspeed falls as with the throttle closed";
    failures.push_back(std::move(f));
  }
  // The sound files the module names, as found in the sound folder: one the
  // page cannot play is named here, so that silence is not taken for the
  // module's doing. The files are the user's and are left as they are.
  json sound_files = json::array();
  const std::string sound_dir = options_.sound_dir.empty() ? session_->SoundDir() : options_.sound_dir;
  for (const SoundFile& sound : BuiltinSounds()) {
    const std::string path = (std::filesystem::path(sound_dir) / sound.name).string();
    std::error_code ec;
    const bool found = std::filesystem::exists(path, ec);
    const std::string problem = found ? SoundFileProblem(path) : "is missing";
    sound_files.push_back({{"name", sound.name}, {"path", path}, {"playable", problem.empty()}, {"problem", problem}});
  }
  pub_->panel = {{"title", AsUtf8(window.title)},
                 {"width", window.width > 0 ? window.width : extent_w},
                 {"height", window.height > 0 ? window.height : extent_h},
                 {"background", background},
                 {"main", session_->MainWindow()},
                 {"windows", std::move(windows)},
                 {"placeholders", std::move(placeholders)},
                 {"warnings", std::move(warnings)},
                 {"gauges", std::move(gauges)},
                 {"controls", std::move(controls)},
                 {"failures", std::move(failures)},
                 {"sound_files", std::move(sound_files)}};
  pub_->elements.resize(static_cast<size_t>(n));

  if (!options_.watch_module.empty()) {
    module_seen_ = module_tried_ = ModuleStamp(options_.watch_module);
    pub_->module = {{"watching", options_.watch_module}, {"reloads", 0}};
  }

  RecordSetup(options_.start_airborne);

  // One update so the first picture shows what the gauges show.
  StepOneUpdate();
}

Previewer::~Previewer() { Stop(); }

// A command for the simulation thread and how far it got. One that is still
// queued when its requester gives up is cancelled and never runs, so that a
// 503 always means "not done".
struct Previewer::Command {
  enum class State { kQueued, kRunning, kDone, kCancelled };
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable cv;
  State state = State::kQueued;
};

void Previewer::Start() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (running_) return;
  running_ = true;
  thread_ = std::thread([this] { Loop(); });
}

void Previewer::Stop() {
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    pub_->stopping = true;
  }
  pub_->cv.notify_all();
  bool was_running = false;
  {
    // Under the queue's lock: from here on, Execute runs commands inline
    // rather than queue them.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    was_running = running_.exchange(false);
  }
  if (was_running) {
    queue_cv_.notify_all();
    thread_.join();
  }
  // Whatever was queued before the stop runs here, so no request waits in
  // vain; under the session's lock, as inline commands run.
  std::lock_guard<std::mutex> session_lock(session_mutex_);
  std::deque<std::shared_ptr<Command>> rest;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    rest.swap(queue_);
  }
  if (RunCommands(rest)) Publish(false);
}

bool Previewer::RunCommands(std::deque<std::shared_ptr<Command>>& batch) {
  bool any = false;
  for (auto& command : batch) {
    {
      std::lock_guard<std::mutex> lock(command->mutex);
      if (command->state != Command::State::kQueued) continue;  // its requester gave up
      command->state = Command::State::kRunning;
    }
    try {
      command->fn();
    } catch (...) {
      // fn reports its own errors; nothing may take the thread down.
    }
    {
      std::lock_guard<std::mutex> lock(command->mutex);
      command->state = Command::State::kDone;
    }
    command->cv.notify_all();
    any = true;
  }
  return any;
}

bool Previewer::Execute(const std::function<void()>& fn) {
  auto command = std::make_shared<Command>();
  command->fn = fn;
  {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    if (!running_) {
      lock.unlock();
      std::lock_guard<std::mutex> session_lock(session_mutex_);
      fn();
      Publish(false);
      return true;
    }
    queue_.push_back(command);
  }
  queue_cv_.notify_one();
  std::unique_lock<std::mutex> lock(command->mutex);
  const auto done = [&] { return command->state == Command::State::kDone; };
  if (command->cv.wait_for(lock, options_.command_timeout, done)) return true;
  if (command->state == Command::State::kQueued) {
    command->state = Command::State::kCancelled;
    return false;
  }
  // Started in time: the answer waits for it and says what it did.
  command->cv.wait(lock, done);
  return true;
}

void Previewer::Loop() {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kUpdateHz));
  auto next = Clock::now() + period;
  std::unique_lock<std::mutex> lock(queue_mutex_);
  while (running_) {
    queue_cv_.wait_until(lock, next, [&] { return !queue_.empty() || !running_; });
    std::deque<std::shared_ptr<Command>> batch;
    batch.swap(queue_);
    lock.unlock();
    {
      std::lock_guard<std::mutex> session_lock(session_mutex_);
      if (RunCommands(batch)) Publish(false);
      const auto now = Clock::now();
      if (now >= next) {
        if (!paused_) StepOneUpdate();
        next += period;
        // After a stall, carry on from now rather than race to catch up.
        if (now - next > std::chrono::seconds(1)) next = now + period;
      }
      if (!options_.watch_module.empty() && now >= next_watch_) {
        next_watch_ = now + options_.watch_interval;
        WatchStep();
      }
    }
    lock.lock();
  }
}

void Previewer::Tick() {
  Execute([this] { StepOneUpdate(); });
}

void Previewer::StepOneUpdate() {
  const auto t0 = Clock::now();
  FlyOneUpdate(model_, *vars_, *session_);
  session_->Run(1);
  if (recorder_) recorder_->Update();
  Publish(true, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
}

}  // namespace talvor
