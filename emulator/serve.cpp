#include "emulator/serve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "emulator/aircraft.h"
#include "emulator/elements.h"
#include "emulator/files.h"
#include "emulator/host_state.h"
#include "emulator/module_loader.h"
#include "emulator/mouse.h"
#include "emulator/panel_config.h"
#include "emulator/raster.h"
#include "emulator/report.h"
#include "emulator/scenario.h"
#include "emulator/sounds.h"
#include "emulator/variables.h"
#include "emulator/web/assets.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace talvor {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A command the simulation thread has not taken up by the timeout is dropped,
// and its 503 says so.
constexpr const char* kNotCarriedOut = "the simulation did not take the command in time; it was not carried out";
constexpr int kDefaultWaitMs = 20000;
constexpr int kMaxWaitMs = 30000;
constexpr size_t kLogKept = 500;
constexpr int kMaxStep = 18 * 60;
// Drags may leave the gauge, but not without bound.
constexpr double kMaxCoordinate = 100000;
constexpr size_t kMaxSoundBytes = 16 << 20;
// A held button starts repeating after this many updates (0.39 s), so that a
// click, however long a person's press lasts, is one step.
constexpr int kRepeatAfterUpdates = 7;
// Pictures are drawn at each scale a page asked for lately, in quarter steps
// (and an enlarged gauge alone at its own), at most this many sets at once;
// a set no page asked for in a while is dropped.
constexpr size_t kMaxPictureSets = 6;
constexpr auto kScaleIdle = std::chrono::seconds(10);

// The failures the panel offers, as the side panel labels them.
struct FailureLabel {
  uint32_t key;
  const char* label;
};
#define TALVOR_FAILURE_LABEL(name, number, text, label) {number, label},
constexpr FailureLabel kFailures[] = {TALVOR_HOST_FAILURES(TALVOR_FAILURE_LABEL)};
#undef TALVOR_FAILURE_LABEL

// "2, 3, 6, 20 and 21": the keys the panel offers, for an error message.
std::string FailureKeysInWords() {
  std::string out;
  const size_t n = std::size(kFailures);
  for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(kFailures[i].key);
  return out;
}

bool IsFailureKey(double key) {
  return std::any_of(std::begin(kFailures), std::end(kFailures), [key](const FailureLabel& f) { return f.key == key; });
}

HttpResponse Json(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

HttpResponse Error(int status, const std::string& message) { return Json(status, {{"error", message}}); }

HttpResponse Ok() { return Json(200, {{"ok", true}}); }

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    for (int k = 3; k >= 0; --k) out.push_back(kDigits[(v >> (6 * k)) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// A request body as a JSON object, or the error to answer.
bool ParseObject(const HttpRequest& r, json& out, HttpResponse& error) {
  if (r.body.size() > kMaxRequestBody) {
    error = Error(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
    return false;
  }
  out = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) {
    error = Error(400, "malformed JSON body");
    return false;
  }
  if (!out.is_object()) {
    error = Error(400, "the body must be a JSON object");
    return false;
  }
  return true;
}

// A finite number field, or the error to answer.
bool NumberField(const json& body, const char* name, double lo, double hi, double& out, HttpResponse& error) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number()) {
    error = Error(400, std::string("'") + name + "' must be a number");
    return false;
  }
  out = it->get<double>();
  if (!std::isfinite(out) || out < lo || out > hi) {
    std::ostringstream m;
    m << "'" << name << "' must be from " << lo << " to " << hi;
    error = Error(400, m.str());
    return false;
  }
  return true;
}

bool BoolField(const json& body, const char* name, bool& out, HttpResponse& error) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_boolean()) {
    error = Error(400, std::string("'") + name + "' must be true or false");
    return false;
  }
  out = it->get<bool>();
  return true;
}

// A whole number from a query parameter: an optional sign and up to 9 digits.
bool QueryInt(const HttpRequest& r, const char* name, int& out, HttpResponse& error) {
  auto it = r.query.find(name);
  if (it == r.query.end()) {
    error = Error(400, std::string("missing parameter '") + name + "'");
    return false;
  }
  const std::string& s = it->second;
  size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (s.size() == start || s.size() - start > 9 ||
      !std::all_of(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = Error(400, std::string("parameter '") + name + "' must be a whole number");
    return false;
  }
  out = std::stoi(s);
  return true;
}

// A picture scale from a query parameter: a decimal number from 0.25 to 4,
// taken to the nearest quarter so that pages share the sizes drawn.
bool QueryScale(const std::string& s, double& out, HttpResponse& error) {
  double v = 0;
  size_t used = 0;
  const bool plain = !s.empty() && s.size() <= 16 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  try {
    if (plain) v = std::stod(s, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (!plain || used != s.size() || !(v >= 0.25 && v <= 4)) {
    error = Error(400, "parameter 'scale' must be a number from 0.25 to 4");
    return false;
  }
  out = std::round(v * 4) / 4;
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> FailureList(const FAILURE_RECORD* list) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (size_t i = 0; list && i < kMaxFailureRecords && list[i].key != 0; ++i) out.emplace_back(list[i].key, list[i].action);
  return out;
}

// What a poll sees of a module's files (defined with the watching below).
std::string ModuleStamp(const std::string& path);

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

std::string RandomId() {
  std::random_device rd;
  std::ostringstream s;
  s << std::hex << rd() << rd();
  return s.str();
}

}  // namespace

// What the simulation thread last published for the pages.
struct Previewer::Published {
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  int waiting = 0;  // frame requests waiting for news, each holding a server thread
  uint64_t version = 0;
  uint64_t update = 0;
  bool paused = false;
  bool night = false;
  double scale = 1.0;  // for frame requests that name no scale
  struct Gauge {
    uint64_t version = 0;
    std::string png;  // base64
  };
  struct Scaled {
    std::vector<Gauge> gauges;  // per instance; empty png until drawn
    int waiting = 0;            // frame requests waiting with this scale
    Clock::time_point asked;    // the latest request with it
  };
  std::map<std::pair<double, int>, Scaled> scaled;  // by scale and the one gauge drawn (-1: all)
  json values = json::object();
  json model = json::object();  // what the aircraft model does with the fields
  std::vector<uint32_t> failures;
  std::deque<json> log;  // each with "seq", the version it came with
  std::vector<json> elements;  // per instance
  std::map<std::string, std::string> sounds;  // played names -> files found
  json panel;  // the static description of /api/panel
  json module = json::object();  // how following a rebuilt module goes (see WatchStep)
  // Rate measurement.
  std::deque<Clock::time_point> tick_times;
  double tick_ms_total = 0;
  uint64_t ticks = 0;
};

// Side-panel controls: what the page shows and may set.
struct Previewer::Control {
  std::string key, label, unit, kind;  // kind: number, toggle, select, time, output
  double min = 0, max = 0, step = 0;
  std::vector<std::pair<std::string, std::string>> options;
  std::function<json(Previewer&)> get;
  // Applies a validated value (simulation side).
  std::function<void(Previewer&, const json&)> set;
};

// A failed engine gives no thrust: the model flies as with the throttle
// closed, while the lever stays where it is (as a replayed recording flies).
class Previewer::SessionVars : public AircraftVars {
 public:
  using AircraftVars::AircraftVars;
};

const std::vector<Previewer::Control>& Previewer::Controls() {
  auto token = [](uint32_t t, double scale = 1.0) {
    return std::make_pair(std::function<json(Previewer&)>([t, scale](Previewer& p) { return p.session_->Get(t) * scale; }),
                          std::function<void(Previewer&, const json&)>([t, scale](Previewer& p, const json& v) {
                            p.session_->Set(t, v.get<double>() / scale);
                          }));
  };
  auto number = [](std::string key, std::string label, std::string unit, double min, double max, double step,
                   std::pair<std::function<json(Previewer&)>, std::function<void(Previewer&, const json&)>> io) {
    Control c;
    c.key = std::move(key), c.label = std::move(label), c.unit = std::move(unit), c.kind = "number";
    c.min = min, c.max = max, c.step = step;
    c.get = io.first, c.set = io.second;
    return c;
  };
  static const std::vector<Control> controls = [&] {
    std::vector<Control> c;
    {
      Control t;
      t.key = "avionics-master", t.label = "Avionics master", t.kind = "toggle";
      t.get = [](Previewer& p) { return p.session_->Get(VarAvionicsMaster) != 0; };
      t.set = [](Previewer& p, const json& v) { p.session_->Set(VarAvionicsMaster, v.get<bool>() ? 1.0 : 0.0); };
      c.push_back(t);
    }
    c.push_back(number("altitude-ft", "Altitude", "ft", -1000, 60000, 100,
                       {[](Previewer& p) { return json(p.session_->Get(VarAltitudeMeters) * kFeetPerMetre); },
                        [](Previewer& p, const json& v) {
                          p.session_->Set(VarAltitudeMeters, AltitudeMetresForFeet(v.get<double>()));
                        }}));
    c.push_back(number("airspeed-kt", "Airspeed", "kt", 0, 400, 1, token(VarAirspeed)));
    c.push_back(number("throttle", "Throttle", "0..16383", 0, 16383, 1, token(VarThrottleLever)));
    c.push_back(number("ground-speed-kt", "Ground speed", "kt", 0, 600, 1,
                       {[](Previewer& p) { return json(p.model_.ground_speed_kt()); },
                        [](Previewer& p, const json& v) {
                          SetAircraftGroundSpeed(p.model_, *p.vars_, *p.session_, v.get<double>());
                        }}));
    c.push_back(number("vertical-speed-fpm", "Vertical speed", "ft/min", -6000, 6000, 100,
                       {[](Previewer& p) { return json(p.model_.vertical_speed_fpm()); },
                        [](Previewer& p, const json& v) { p.model_.set_manual_vertical_speed_fpm(v.get<double>()); }}));
    {
      Control t;
      t.key = "on-ground", t.label = "On ground", t.kind = "toggle";
      t.get = [](Previewer& p) { return p.session_->Get(VarOnGround) != 0; };
      // Putting the aircraft down puts it on the field; lifting it off puts
      // it 1000 ft above.
      t.set = [](Previewer& p, const json& v) {
        const double field_ft = p.model_.settings().field_elevation_ft;
        const bool down = v.get<bool>();
        p.model_.set_manual_vertical_speed_fpm(0);
        p.session_->Set(VarAltitudeMeters, AltitudeMetresForFeet(field_ft + (down ? 0 : 1000)));
        p.session_->Set(VarOnGround, down ? 1 : 0);
      };
      c.push_back(t);
    }
    c.push_back(number("bus-voltage", "Bus voltage", "V", 0, 40, 0.1, token(VarBusVoltage)));
    // The host's temperature is degrees Celsius / 256.
    c.push_back(number("oat-c", "Outside air temp.", "°C", -80, 60, 1, token(VarOutsideAirTemp, 256.0)));
    {
      Control t;
      t.key = "marker-beacon", t.label = "Marker beacon", t.kind = "select";
      t.options = {{"0", "none"}, {"1", "outer"}, {"2", "middle"}, {"3", "inner"}};
      t.min = 0, t.max = 3, t.step = 1;
      t.get = [](Previewer& p) { return p.session_->Get(VarMarkerBeacon); };
      t.set = [](Previewer& p, const json& v) { p.session_->Set(VarMarkerBeacon, v.get<double>()); };
      c.push_back(t);
    }
    c.push_back(number("sim-rate", "Simulation rate", "×", 0, 128, 0.25, token(VarSimRate)));
    {
      Control t;
      t.key = "time", t.label = "Local time", t.kind = "time";
      t.get = [](Previewer& p) {
        char buf[16];
        auto whole = [&](uint32_t token) { return static_cast<int>(std::floor(p.session_->Get(token))); };
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", whole(VarClockHour) % 100, whole(VarClockMinute) % 100,
                      whole(VarClockSecond) % 100);
        return json(buf);
      };
      t.set = [](Previewer& p, const json& v) {
        const std::string s = v.get<std::string>();
        // Keep the UTC offset the clocks have.
        auto minutes = [&](uint32_t h, uint32_t m) {
          return static_cast<int>(std::floor(p.session_->Get(h))) * 60 + static_cast<int>(std::floor(p.session_->Get(m)));
        };
        const int offset = ((minutes(VarClockHour, VarClockMinute) - minutes(VarZuluHour, VarZuluMinute)) % 1440 + 1440) % 1440;
        p.session_->SetTime(std::stoi(s.substr(0, 2)), std::stoi(s.substr(3, 2)), std::stoi(s.substr(6, 2)),
                            offset > 720 ? (offset - 1440) / 60.0 : offset / 60.0);
      };
      c.push_back(t);
    }
    {
      Control t;
      t.key = "update", t.label = "Update", t.kind = "output";
      t.get = [](Previewer& p) { return json(p.session_->UpdateCount()); };
      c.push_back(t);
    }
    return c;
  }();
  return controls;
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
                      {"x", info.x},
                      {"y", info.y},
                      {"w", info.width},
                      {"h", info.height},
                      {"face_w", info.face_width},
                      {"face_h", info.face_height},
                      {"areas", std::move(areas)}});
  }
  const PanelWindow window = session_->Window();
  char background[8];
  std::snprintf(background, sizeof background, "#%06x", window.background_rgb & 0xFFFFFFu);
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
  pub_->panel = {{"title", window.title},
                 {"width", window.width > 0 ? window.width : extent_w},
                 {"height", window.height > 0 ? window.height : extent_h},
                 {"background", background},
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

// ---- following a rebuilt module -------------------------------------------------
//
// The files are polled (every watch_interval, 250 ms by default) rather than
// watched through a system's notifications: stat calls are the same plain
// code in the 64-bit build, in the 32-bit one that serves the .gau under
// qemu-i386 and elsewhere, they see a file replaced by a rename as well as
// one written in place, and a hundred of them four times a second cost
// little next to an update. A build writes the module in steps (the linker,
// or a copy, fills the file as it goes; the bitmaps follow one by one), so a
// change is taken up only once a poll finds the files exactly as the
// previous one did: about half a second after the build's last write.

namespace {

// What a poll sees of the module and its bitmap folder: size, modification
// time and file identity of each, "" when the module is missing. Any write,
// a rename over the file included, changes it.
std::string ModuleStamp(const std::string& path) {
  const auto of = [](const std::string& file, struct stat& st) { return ::stat(file.c_str(), &st) == 0; };
  struct stat st {};
  if (!of(path, st) || !S_ISREG(st.st_mode)) return "";
  std::string stamp;
  const auto add = [&stamp](const std::string& name, const struct stat& s) {
    stamp += name + ':' + std::to_string(s.st_size) + ':' + std::to_string(s.st_mtim.tv_sec) + '.' +
             std::to_string(s.st_mtim.tv_nsec) + ':' + std::to_string(s.st_ino) + ';';
  };
  add("", st);
  const std::string bitmaps = ModuleBitmapDir(path);
  std::error_code ec;
  if (bitmaps.empty() || !std::filesystem::is_directory(bitmaps, ec)) return stamp;
  std::vector<std::string> names;
  for (auto it = std::filesystem::directory_iterator(bitmaps, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (of(bitmaps + "/" + name, st)) add(name, st);
  }
  return stamp;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

void Previewer::WatchStep() {
  const std::string stamp = ModuleStamp(options_.watch_module);
  const bool settled = stamp == module_seen_;
  module_seen_ = stamp;
  // Each state of the files is tried once: a failed build is not retried
  // at every poll, and the next build is.
  if (!settled || stamp.empty() || stamp == module_tried_) return;
  module_tried_ = stamp;
  ReloadModuleLocked();
}

void Previewer::ReloadModuleLocked() {
  const std::string when = LocalTimeText();
  const auto t0 = Clock::now();
  try {
    session_->ReloadModule(options_.watch_module);
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: the rebuilt module did not load; the previous one runs on: " << e.what() << "\n";
    {
      std::lock_guard<std::mutex> lock(pub_->mutex);
      pub_->module["error"] = e.what();
      pub_->module["failed_at"] = when;
      ++pub_->version;
    }
    pub_->cv.notify_all();
    return;
  }
  ++reloads_;
  // A recording replays one module from its start: it cannot say this.
  if (recorder_) recorder_->Note("the module was reloaded at " + when + " and its gauges started afresh");
  std::cerr << "talvor-panel: module reloaded: " << options_.watch_module << " (in "
            << std::lround(std::chrono::duration<double, std::milli>(Clock::now() - t0).count()) << " ms)\n";
  // The new module's records and areas; the layout (infos_) is the same, as
  // the session holds it to.
  mouse_gauge_ = -1;
  const int n = session_->InstanceCount();
  json areas = json::array();
  for (int i = 0; i < n; ++i) {
    const GAUGEHDR* header = session_->GaugeHeader(infos_[static_cast<size_t>(i)].gauge);
    std::vector<ElementRecord> records;
    for (const ELEMENT_HEADER* e : DrawingOrder(header->elements ? *header->elements : nullptr, infos_[static_cast<size_t>(i)].gauge))
      records.push_back({e->image_flags, FailureList(e->failures)});
    element_records_[static_cast<size_t>(i)] = std::move(records);
    areas.push_back(MouseAreas(header, infos_[static_cast<size_t>(i)]));
  }
  drawn_.clear();
  drawn_elements_.clear();
  all_dirty_ = true;
  // One update, as at the start, so that the new gauges show what they show
  // (paused or not); then the news, so that a page told of the reload finds
  // the new module's elements and areas.
  StepOneUpdate();
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    for (int i = 0; i < n; ++i) pub_->panel["gauges"][static_cast<size_t>(i)]["areas"] = areas[static_cast<size_t>(i)];
    pub_->module = {{"watching", options_.watch_module}, {"reloads", reloads_}, {"reloaded_at", when}};
    ++pub_->version;
  }
  pub_->cv.notify_all();
}

// ---- publishing -----------------------------------------------------------------

void Previewer::Publish(bool tick, double tick_ms) {
  const auto t0 = Clock::now();
  const size_t n = infos_.size();

  // The elements first: they are the inspector's, and they tell whether a
  // gauge looks different from its last picture.
  std::vector<json> elements(n);
  for (size_t i = 0; i < n; ++i) {
    json list = json::array();
    const int count = session_->ElementCount(static_cast<int>(i));
    for (int k = 1; k <= count; ++k) {
      const ElementState e = session_->Element(static_cast<int>(i), k);
      json j = {{"kind", e.kind},     {"bitmap_id", e.bitmap_id},           {"value", e.value},
                {"drawn", e.drawn},   {"failure_action", e.failure_action}, {"x", e.x},
                {"y", e.y}};
      j["frame"] = e.frame ? json(*e.frame) : json(nullptr);
      if (e.kind == kElementNeedle) j["angle"] = e.angle;
      if (e.kind == kElementSlider) j["value_x"] = e.value_x;
      const auto& records = element_records_[i];
      if (static_cast<size_t>(k) <= records.size()) {
        j["image_flags"] = records[static_cast<size_t>(k) - 1].image_flags;
        j["failures"] = records[static_cast<size_t>(k) - 1].failures;
      }
      list.push_back(std::move(j));
    }
    elements[i] = std::move(list);
  }

  // The picture sets the pages asked for lately.
  std::vector<std::pair<double, int>> sets;
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    const auto now = Clock::now();
    for (auto it = pub_->scaled.begin(); it != pub_->scaled.end();) {
      if (it->second.waiting == 0 && now - it->second.asked > kScaleIdle) {
        it = pub_->scaled.erase(it);
      } else {
        sets.push_back(it->first);
        ++it;
      }
    }
  }
  for (auto it = drawn_.begin(); it != drawn_.end();)
    it = std::find(sets.begin(), sets.end(), it->first) == sets.end() ? drawn_.erase(it) : std::next(it);

  std::vector<std::tuple<std::pair<double, int>, size_t, std::string>> changed;  // set, instance, PNG
  for (const auto& set : sets) {
    const double scale = set.first;
    auto [at, fresh] = drawn_.try_emplace(set);
    std::vector<Raster>& pictures = at->second;
    pictures.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (set.second >= 0 && static_cast<size_t>(set.second) != i) continue;
      const bool dirty = fresh || all_dirty_ || night_ != drawn_night_ || i >= drawn_elements_.size() ||
                         elements[i] != drawn_elements_[i];
      if (!dirty) continue;
      Raster r = session_->RenderInstance(static_cast<int>(i), scale);
      Raster& old = pictures[i];
      if (!fresh && !all_dirty_ && r.width == old.width && r.height == old.height && r.rgba == old.rgba) continue;
      changed.emplace_back(set, i, Base64(EncodePng(r)));
      old = std::move(r);
    }
  }
  all_dirty_ = false;
  drawn_elements_ = elements;
  drawn_night_ = night_;

  std::vector<json> log;
  const std::vector<SentEvent> sent_events = session_->TakeEvents();
  const std::vector<PlayedSound> played_sounds = session_->TakeSounds();
  RecordSent(sent_events, played_sounds, tick);
  for (const SentEvent& e : sent_events)
    log.push_back({{"kind", "event"}, {"update", e.update}, {"event", e.event}, {"name", KnownEventName(e.event)}, {"value", e.value}});
  std::vector<std::pair<std::string, std::string>> found_sounds;
  for (const PlayedSound& s : played_sounds) {
    log.push_back({{"kind", "sound"}, {"update", s.update}, {"name", s.name}, {"flags", s.flags}, {"found", s.found}});
    if (s.found) found_sounds.emplace_back(s.name, s.path);
  }

  json values = json::object();
  for (const Control& c : Controls()) values[c.key] = c.get(*this);
  std::vector<uint32_t> failures;
  for (const FailureLabel& f : kFailures)
    if (session_->FailureHolds(f.key)) failures.push_back(f.key);
  json model = ModelState();

  const uint64_t update = session_->UpdateCount();
  const double publish_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    Published& p = *pub_;
    const bool any = tick || !changed.empty() || !log.empty() || values != p.values || failures != p.failures ||
                     p.paused != paused_ || p.night != night_ || p.scale != scale_ || elements != p.elements ||
                     model != p.model;
    if (!any) return;
    ++p.version;
    p.update = update;
    p.paused = paused_;
    p.night = night_;
    p.scale = scale_;
    for (auto& [set, i, png] : changed) {
      auto at = p.scaled.find(set);
      if (at == p.scaled.end()) continue;  // not asked for since
      at->second.gauges.resize(n);
      at->second.gauges[i] = {p.version, std::move(png)};
    }
    for (json& entry : log) {
      entry["seq"] = p.version;
      p.log.push_back(std::move(entry));
    }
    while (p.log.size() > kLogKept) p.log.pop_front();
    for (auto& [name, path] : found_sounds) p.sounds[name] = path;
    p.values = std::move(values);
    p.failures = std::move(failures);
    p.elements = std::move(elements);
    p.model = std::move(model);
    if (tick) {
      const auto now = Clock::now();
      p.tick_times.push_back(now);
      while (!p.tick_times.empty() && now - p.tick_times.front() > std::chrono::seconds(1)) p.tick_times.pop_front();
      p.tick_ms_total += tick_ms + publish_ms;
      ++p.ticks;
    }
  }
  pub_->cv.notify_all();
}

// What the aircraft model does with the side panel's fields, for the page to
// say which of them it drives.
json Previewer::ModelState() const {
  const bool engine_failed = session_->FailureHolds(kFailEngine);
  const double throttle = session_->Get(VarThrottleLever);
  const double lever = std::isfinite(throttle) ? std::clamp(throttle, 0.0, 16383.0) : 0.0;
  std::string vs = "manual";
  if (session_->Get(VarApAltitudeLock) != 0)
    vs = "altitude-hold";
  else if (session_->Get(VarApVsLock) != 0)
    vs = "vs-hold";
  const double vs_ref = session_->Get(VarApVsRef);
  return {{"airspeed_target_kt", engine_failed ? 0.0 : model_.settings().max_airspeed_kt * lever / 16383},
          {"engine_failed", engine_failed},
          {"vertical_speed_source", vs},
          {"vs_reference_fpm", std::isfinite(vs_ref) ? vs_ref : 0.0},
          {"manual_vertical_speed_fpm", model_.manual_vertical_speed_fpm()},
          {"field_elevation_ft", model_.settings().field_elevation_ft}};
}

Previewer::Stats Previewer::GetStats() const {
  std::lock_guard<std::mutex> lock(pub_->mutex);
  Stats s;
  s.updates = pub_->update;
  const auto now = Clock::now();
  s.updates_per_second = static_cast<double>(std::count_if(pub_->tick_times.begin(), pub_->tick_times.end(), [&](auto t) {
    return now - t <= std::chrono::seconds(1);
  }));
  s.mean_tick_ms = pub_->ticks ? pub_->tick_ms_total / static_cast<double>(pub_->ticks) : 0.0;
  s.waiting_frames = pub_->waiting;
  return s;
}

// ---- requests -----------------------------------------------------------------

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

const std::string* Header(const HttpRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? nullptr : &it->second;
}

bool IsIpLiteral(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;  // IPv6, brackets taken off
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

}  // namespace

void Previewer::SetAddress(const std::string& host, int port) {
  std::string h = Lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  address_host_ = h.empty() ? "0.0.0.0" : h;
  address_port_ = port;
}

bool Previewer::IsOwnAuthority(const std::string& authority) const {
  std::string a = Lower(authority);
  std::string host = a;
  int port = 80;
  // "host:port", "[v6]:port", "host" or "[v6]".
  const size_t bracket = a.rfind(']');
  const size_t colon = a.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = a.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    port = std::stoi(digits);
    host = a.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return false;  // an IPv6 address without brackets
  if (port != address_port_ || host.empty()) return false;
  const bool any = address_host_ == "0.0.0.0" || address_host_ == "::";
  const bool loopback = any || address_host_ == "localhost" || address_host_.rfind("127.", 0) == 0 || address_host_ == "::1";
  if (host == address_host_) return true;
  if (loopback && (host == "localhost" || host == "127.0.0.1" || host == "::1")) return true;
  // Listening on every address, the machine's own are many; a name other
  // than localhost could be any site's (DNS rebinding), an IP address cannot.
  return any && IsIpLiteral(host);
}

HttpResponse Previewer::Handle(const HttpRequest& r) {
  try {
    if (r.body.size() > kMaxRequestBody)
      return Error(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    if (!address_host_.empty()) {
      // Only the previewer's own page: a page elsewhere sends its own Origin
      // with a command; one that renamed itself to this address (DNS
      // rebinding) still sends its own name as Host.
      if (const std::string* origin = Header(r, "origin")) {
        const std::string scheme = "http://";
        if (origin->compare(0, scheme.size(), scheme) != 0 || !IsOwnAuthority(origin->substr(scheme.size())))
          return Error(403, "requests are taken from the previewer's own page only, not from " + origin->substr(0, 200));
      } else {
        const std::string* host = Header(r, "host");
        if (!host || !IsOwnAuthority(*host))
          return Error(403, "requests are taken for the previewer's own address only, not for " +
                                (host ? host->substr(0, 200) : std::string("a request without a Host")));
      }
    }
    if (post) {
      const std::string* type = Header(r, "content-type");
      const std::string media = type ? Lower(Trim(type->substr(0, type->find(';')))) : "";
      if (media != "application/json")
        return Error(415, "a command takes a JSON body: send it with Content-Type: application/json");
    }
    struct Route {
      const char* path;
      bool post;
      std::function<HttpResponse()> handler;
    };
    const Route routes[] = {
        {"/api/panel", false, [&] { return GetPanel(); }},
        {"/api/frame", false, [&] { return GetFrame(r); }},
        {"/api/tooltip", false, [&] { return GetTooltip(r); }},
        {"/api/sound", false, [&] { return GetSound(r); }},
        {"/api/stats", false, [&] { return GetStatsResponse(); }},
        {"/api/mouse", true, [&] { return PostMouse(r); }},
        {"/api/control", true, [&] { return PostControl(r); }},
        {"/api/failure", true, [&] { return PostFailure(r); }},
        {"/api/night", true, [&] { return PostFlag(r, "night"); }},
        {"/api/pause", true, [&] { return PostFlag(r, "pause"); }},
        {"/api/step", true, [&] { return PostStep(r); }},
        {"/api/view", true, [&] { return PostView(r); }},
        {"/api/record", true, [&] { return PostRecord(r); }},
        {"/api/record/scenario", false, [&] { return GetRecording(r); }},
        {"/api/record/trace", false, [&] { return GetRecording(r); }},
        {"/api/report", false, [&] { return GetReport(); }},
    };
    for (const Route& route : routes) {
      if (r.path != route.path) continue;
      if (route.post ? !post : !get)
        return Error(405, std::string("use ") + (route.post ? "POST" : "GET") + " for " + route.path);
      return route.handler();
    }
    if (r.path == "/favicon.ico") return {204, "image/x-icon", ""};
    if (const WebAsset* asset = FindWebAsset(r.path == "/" ? "/index.html" : r.path)) {
      if (!get) return Error(405, "use GET for " + r.path);
      HttpResponse out;
      out.content_type = asset->content_type;
      out.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
      return out;
    }
    return Error(404, "no such resource: " + r.path.substr(0, 200));
  } catch (const std::exception& e) {
    return Error(500, std::string("internal error: ") + e.what());
  }
}

bool Previewer::ResolveGauge(const std::string& text, int& instance, HttpResponse& error) const {
  const int n = static_cast<int>(infos_.size());
  if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    instance = std::stoi(text);
    if (instance < n) return true;
  } else {
    for (int i = 0; i < n; ++i)
      if (infos_[static_cast<size_t>(i)].gauge == text) {
        instance = i;
        return true;
      }
  }
  std::string names;
  for (int i = 0; i < n; ++i) names += (i ? ", " : "") + std::to_string(i) + " " + infos_[static_cast<size_t>(i)].gauge;
  error = Error(404, "unknown gauge '" + text.substr(0, 100) + "'; the panel has " + (n ? names : "no gauges"));
  return false;
}

HttpResponse Previewer::GetPanel() {
  std::lock_guard<std::mutex> lock(pub_->mutex);
  json panel = pub_->panel;
  panel["boot"] = boot_;
  panel["scale"] = pub_->scale;
  return Json(200, panel);
}

HttpResponse Previewer::GetFrame(const HttpRequest& r) {
  HttpResponse error;
  uint64_t since = 0;
  if (auto it = r.query.find("since"); it != r.query.end()) {
    const std::string& s = it->second;
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Error(400, "parameter 'since' must be a frame version (a whole number)");
    since = std::stoull(s);
  }
  int wait = kDefaultWaitMs;
  if (r.query.count("wait")) {
    if (!QueryInt(r, "wait", wait, error)) return error;
    if (wait < 0 || wait > kMaxWaitMs) return Error(400, "parameter 'wait' must be from 0 to " + std::to_string(kMaxWaitMs) + " ms");
  }
  int inspect = -1;
  if (auto it = r.query.find("inspect"); it != r.query.end() && !ResolveGauge(it->second, inspect, error)) return error;
  // Each page asks for pictures at the size it shows them.
  double scale = 0;
  if (auto it = r.query.find("scale"); it != r.query.end() && !QueryScale(it->second, scale, error)) return error;
  bool all_pictures = false;
  if (auto it = r.query.find("pictures"); it != r.query.end()) {
    if (it->second != "all") return Error(400, "parameter 'pictures' must be 'all'");
    all_pictures = true;
  }
  // An enlarged gauge: that one picture at a scale of its own.
  int zoom = -1;
  double zoom_scale = 0;
  if (auto it = r.query.find("zoom"); it != r.query.end()) {
    if (!ResolveGauge(it->second, zoom, error)) return error;
    auto zs = r.query.find("zoom_scale");
    if (zs == r.query.end()) return Error(400, "missing parameter 'zoom_scale'");
    if (!QueryScale(zs->second, zoom_scale, error)) return error;
  }
  bool new_set = false;
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    if (scale == 0) scale = pub_->scale;
    auto& scaled = pub_->scaled;
    // The set asked for; with too many at once, the nearest in scale of
    // the same kind serves, and an enlarged gauge without one goes without.
    auto ask = [&](std::pair<double, int>& set) {
      if (!scaled.count(set) && scaled.size() >= kMaxPictureSets) {
        auto nearest = scaled.end();
        for (auto it = scaled.begin(); it != scaled.end(); ++it) {
          if (it->first.second == set.second &&
              (nearest == scaled.end() || std::abs(it->first.first - set.first) < std::abs(nearest->first.first - set.first)))
            nearest = it;
        }
        if (nearest != scaled.end()) set = nearest->first;
        else if (set.second >= 0) return false;
      }
      auto [at, inserted] = scaled.try_emplace(set);
      at->second.asked = Clock::now();
      new_set |= inserted;
      return true;
    };
    std::pair<double, int> set{scale, -1};
    ask(set);
    scale = set.first;
    if (zoom >= 0) {
      std::pair<double, int> zoom_set{zoom_scale, zoom};
      if (ask(zoom_set))
        zoom_scale = zoom_set.first;
      else
        zoom = -1;  // drawn at the panel's scale only
    }
  }
  // A size no page asked for yet is drawn at once.
  if (new_set && !Execute([] {})) return Error(503, "the simulation did not answer");

  std::unique_lock<std::mutex> lock(pub_->mutex);
  Published& p = *pub_;
  if (since > p.version) since = 0;  // a page from before a restart
  // Not erased while a request waits on them.
  Published::Scaled& pictures = p.scaled[{scale, -1}];
  Published::Scaled* zoomed = zoom >= 0 ? &p.scaled[{zoom_scale, zoom}] : nullptr;
  const auto news = [&] { return p.version > since || p.stopping; };
  if (!all_pictures && wait > 0 && !news()) {
    // Each waiting request holds one of the server's threads: beyond the cap
    // the page is told to come back, so the others are always answered.
    if (p.waiting >= kMaxWaitingFrames) {
      HttpResponse busy = Error(429, "too many frame requests are waiting (" + std::to_string(kMaxWaitingFrames) +
                                         "); ask again in a second");
      busy.retry_after_s = 1;
      return busy;
    }
    ++p.waiting;
    ++pictures.waiting;
    if (zoomed) ++zoomed->waiting;
    p.cv.wait_for(lock, std::chrono::milliseconds(wait), news);
    --p.waiting;
    --pictures.waiting;
    if (zoomed) --zoomed->waiting;
  }
  pictures.asked = Clock::now();
  if (zoomed) zoomed->asked = pictures.asked;
  json gauges = json::array();
  for (size_t i = 0; i < pictures.gauges.size(); ++i) {
    const Published::Gauge& g = pictures.gauges[i];
    if (!g.png.empty() && (all_pictures || g.version > since))
      gauges.push_back({{"index", i}, {"version", g.version}, {"png", g.png}});
  }
  json log = json::array();
  for (const json& entry : p.log)
    if (entry["seq"].get<uint64_t>() > since) log.push_back(entry);
  const double rate = static_cast<double>(std::count_if(p.tick_times.begin(), p.tick_times.end(), [now = Clock::now()](auto t) {
    return now - t <= std::chrono::seconds(1);
  }));
  json frame = {{"boot", boot_},   {"version", p.version}, {"update", p.update}, {"paused", p.paused},
                {"night", p.night}, {"scale", scale},      {"rate", rate},       {"gauges", std::move(gauges)},
                {"log", std::move(log)}, {"values", p.values}, {"failures", p.failures}, {"model", p.model}};
  if (!p.module.empty()) frame["module"] = p.module;
  if (zoomed && static_cast<size_t>(zoom) < zoomed->gauges.size()) {
    const Published::Gauge& g = zoomed->gauges[static_cast<size_t>(zoom)];
    if (!g.png.empty() && (all_pictures || g.version > since))
      frame["zoom"] = {{"index", zoom}, {"version", g.version}, {"scale", zoom_scale}, {"png", g.png}};
  }
  if (inspect >= 0) {
    frame["inspect"] = inspect;
    frame["elements"] = p.elements[static_cast<size_t>(inspect)];
  }
  return Json(200, frame);
}

namespace {

// The gauge of a JSON body: an instance index or a gauge name.
bool GaugeText(const json& body, std::string& text, HttpResponse& error) {
  auto it = body.find("gauge");
  if (it != body.end() && it->is_number_unsigned()) {
    text = std::to_string(it->get<uint64_t>());
    return true;
  }
  if (it != body.end() && it->is_string()) {
    text = it->get<std::string>();
    return true;
  }
  error = Error(400, "'gauge' must be an instance index or a gauge name");
  return false;
}

}  // namespace

HttpResponse Previewer::PostMouse(const HttpRequest& r) {
  json body;
  HttpResponse error;
  if (!ParseObject(r, body, error)) return error;
  std::string gauge_text;
  int instance = 0;
  if (!GaugeText(body, gauge_text, error) || !ResolveGauge(gauge_text, instance, error)) return error;
  auto action_it = body.find("action");
  const std::string action = action_it != body.end() && action_it->is_string() ? action_it->get<std::string>() : "";
  if (action != "down" && action != "move" && action != "up")
    return Error(400, "'action' must be \"down\", \"move\" or \"up\"");
  double x = 0, y = 0;
  const bool has_point = body.contains("x") || body.contains("y") || action != "up";
  if (has_point && (!NumberField(body, "x", -kMaxCoordinate, kMaxCoordinate, x, error) ||
                    !NumberField(body, "y", -kMaxCoordinate, kMaxCoordinate, y, error)))
    return error;
  const InstanceInfo& info = infos_[static_cast<size_t>(instance)];
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (action == "down" && (px < 0 || py < 0 || px >= info.face_width || py >= info.face_height)) {
    return Error(400, "(" + std::to_string(px) + ", " + std::to_string(py) + ") is off " + info.gauge + ", whose face is " +
                          std::to_string(info.face_width) + " x " + std::to_string(info.face_height) + " pixels");
  }
  auto out = std::make_shared<HttpResponse>();
  const bool answered = Execute([this, out, instance, action, px, py, has_point] {
    if (action == "down") {
      // A page that lost its button-up (a closed tab) must not leave the
      // button held on the panel.
      if (session_->MouseIsDown()) session_->MouseUp();
      session_->MouseDown(instance, px, py, kRepeatAfterUpdates);
      mouse_gauge_ = instance;
      if (recorder_) recorder_->Press(*session_, instance, px, py);
    } else if (!session_->MouseIsDown() || mouse_gauge_ != instance) {
      *out = Error(409, "the button is not down on gauge " + std::to_string(instance));
      return;
    } else if (action == "move") {
      session_->MouseMove(px, py);
      if (recorder_) recorder_->Move(px, py);
    } else {
      if (has_point) session_->MouseMove(px, py);
      session_->MouseUp();
      mouse_gauge_ = -1;
      if (recorder_) {
        if (has_point) recorder_->Move(px, py);
        recorder_->Release();
      }
    }
    *out = Ok();
  });
  if (!answered) return Error(503, kNotCarriedOut);
  if (out->status == 200) {
    // The frame version the press is part of: pictures after it show its effect.
    std::lock_guard<std::mutex> lock(pub_->mutex);
    *out = Json(200, {{"ok", true}, {"version", pub_->version}});
  }
  return *out;
}

HttpResponse Previewer::GetTooltip(const HttpRequest& r) {
  HttpResponse error;
  int instance = 0, x = 0, y = 0;
  auto g = r.query.find("gauge");
  if (g == r.query.end()) return Error(400, "missing parameter 'gauge'");
  if (!ResolveGauge(g->second, instance, error) || !QueryInt(r, "x", x, error) || !QueryInt(r, "y", y, error)) return error;
  const InstanceInfo& info = infos_[static_cast<size_t>(instance)];
  if (x < 0 || y < 0 || x >= info.face_width || y >= info.face_height)
    return Error(400, "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off " + info.gauge);
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, instance, x, y] {
        *out = Json(200, {{"text", session_->TooltipAt(instance, x, y)}, {"cursor", session_->CursorAt(instance, x, y)}});
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

namespace {

bool ParseTime(const std::string& s, HttpResponse& error) {
  auto two = [&](size_t at, int max) {
    return at + 2 <= s.size() && std::isdigit(static_cast<unsigned char>(s[at])) &&
           std::isdigit(static_cast<unsigned char>(s[at + 1])) && std::stoi(s.substr(at, 2)) <= max;
  };
  if (s.size() == 8 && s[2] == ':' && s[5] == ':' && two(0, 23) && two(3, 59) && two(6, 59)) return true;
  error = Error(400, "'value' must be a time of day HH:MM:SS");
  return false;
}

}  // namespace

HttpResponse Previewer::PostControl(const HttpRequest& r) {
  json body;
  HttpResponse error;
  if (!ParseObject(r, body, error)) return error;
  auto key_it = body.find("key");
  if (key_it == body.end() || !key_it->is_string()) return Error(400, "'key' must be a control or variable name");
  const std::string key = key_it->get<std::string>();
  if (!body.contains("value")) return Error(400, "missing 'value'");
  const json value = body["value"];

  const Control* control = nullptr;
  for (const Control& c : Controls())
    if (c.key == key) control = &c;
  std::function<void()> apply;
  if (control) {
    if (control->kind == "output") return Error(400, "'" + key + "' is shown, not set");
    if (control->kind == "toggle" && !value.is_boolean()) return Error(400, "'value' of " + key + " must be true or false");
    if (control->kind == "time" && (!value.is_string() || !ParseTime(value.get<std::string>(), error))) {
      return value.is_string() ? error : Error(400, "'value' must be a time of day HH:MM:SS");
    }
    if (control->kind == "number" || control->kind == "select") {
      double v = 0;
      if (!NumberField(body, "value", control->min, control->max, v, error)) return error;
      if (control->kind == "select" && v != std::floor(v)) return Error(400, "'value' of " + key + " must be a whole number");
    }
    apply = [this, control, value] {
      RecordControl(control->key, control->key == "ground-speed-kt", [&] { control->set(*this, value); });
    };
  } else {
    // Beyond the side panel's controls, the names a scenario's `set` takes.
    // A token number counts only where the table names it: any other number
    // would set a variable that nothing reads.
    const std::optional<ScenarioVar> var = ScenarioVarByName(key);
    if (!var || (var->kind == ScenarioVar::Kind::kToken && !ScenarioTableNames(var->token)))
      return Error(404, UnknownVariableMessage(key.substr(0, 100)));
    if (var->kind == ScenarioVar::Kind::kToken && HostState::IsClockToken(var->token))
      return Error(400, "the clock variables follow the host's clock: set 'time' instead");
    double v = 0;
    if (!NumberField(body, "value", -1e15, 1e15, v, error)) return error;
    if (var->kind == ScenarioVar::Kind::kGroundSpeedMps) {
      // The previewer's model owns the ground speed: through it, as the side panel's field goes.
      apply = [this, key, v] {
        RecordControl(key, true, [&] {
          SetAircraftGroundSpeed(model_, *vars_, *session_, v * kKnotsPerMetrePerSecond);
        });
      };
    } else {
      apply = [this, key, var, v] { RecordControl(key, false, [&] { WriteScenarioVar(*session_, *var, v); }); };
    }
  }
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([out, apply] {
        try {
          apply();
          *out = Ok();
        } catch (const std::exception& e) {
          *out = Error(400, e.what());
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostFailure(const HttpRequest& r) {
  json body;
  HttpResponse error;
  double key = 0;
  bool on = false;
  if (!ParseObject(r, body, error) || !NumberField(body, "key", 0, 1e9, key, error) || !BoolField(body, "on", on, error))
    return error;
  if (key != std::floor(key) || !IsFailureKey(key))
    return Error(400, "unknown failure key; the panel offers " + FailureKeysInWords());
  const uint32_t k = static_cast<uint32_t>(key);
  if (!Execute([this, k, on] {
        session_->SetFailure(k, on);
        if (recorder_) recorder_->Failure(k, on);
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::PostFlag(const HttpRequest& r, const std::string& which) {
  json body;
  HttpResponse error;
  bool on = false;
  if (!ParseObject(r, body, error) || !BoolField(body, "on", on, error)) return error;
  if (!Execute([this, which, on] {
        if (which == "pause") {
          if (recorder_ && paused_ != on) recorder_->Pause(on);
          paused_ = on;
        } else {
          night_ = on;
          session_->SetNight(on);
          if (recorder_) recorder_->Night(on);
        }
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::PostStep(const HttpRequest& r) {
  json body;
  HttpResponse error;
  double updates = 1;
  if (!ParseObject(r, body, error)) return error;
  if (body.contains("updates") && !NumberField(body, "updates", 1, kMaxStep, updates, error)) return error;
  const int n = static_cast<int>(updates);
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, n] {
        if (!paused_) {
          *out = Error(409, "the panel is running: pause it to step");
          return;
        }
        if (recorder_) recorder_->Step(n);
        for (int i = 0; i < n; ++i) StepOneUpdate();
        *out = Ok();
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostView(const HttpRequest& r) {
  json body;
  HttpResponse error;
  double scale = 1;
  if (!ParseObject(r, body, error) || !NumberField(body, "scale", 0.25, 4, scale, error)) return error;
  if (!Execute([this, scale] {
        if (scale != scale_) all_dirty_ = true;
        scale_ = scale;
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::GetSound(const HttpRequest& r) {
  auto it = r.query.find("name");
  if (it == r.query.end()) return Error(400, "missing parameter 'name'");
  std::string path;
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    auto found = pub_->sounds.find(it->second);
    if (found == pub_->sounds.end()) return Error(404, "the module has played no sound file '" + it->second.substr(0, 200) + "'");
    path = found->second;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(404, "cannot read " + path + ": " + ec.message());
  if (size > kMaxSoundBytes) return Error(413, path + " is too large to serve");
  std::ifstream in(path, std::ios::binary);
  HttpResponse out;
  out.content_type = "audio/wav";
  out.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return Error(404, "cannot read " + path);
  return out;
}

HttpResponse Previewer::GetStatsResponse() {
  const Stats s = GetStats();
  return Json(200, {{"updates", s.updates},
                    {"updates_per_second", s.updates_per_second},
                    {"mean_tick_ms", s.mean_tick_ms},
                    {"waiting_frames", s.waiting_frames}});
}

// ---- recording and reports ------------------------------------------------------

void Previewer::RecordSetup(bool airborne) {
  auto absolute = [](const std::string& path) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(path, ec);
    return path.empty() || ec ? path : a.lexically_normal().string();
  };
  recorder_ = std::make_unique<Recorder>(absolute(options_.panel_path), absolute(options_.module_path));
  std::vector<uint32_t> set;
  if (airborne) set = {VarAltitudeMeters, VarThrottleLever, VarAirspeed};
  recorder_->Setup(*session_, set);
}

void Previewer::RecordSent(const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds, bool tick) {
  if (recorder_) recorder_->Sent(*session_, events, sounds, tick);
}

void Previewer::RecordControl(const std::string& key, bool ground_speed, const std::function<void()>& apply) {
  if (!recorder_) {
    apply();
    return;
  }
  const std::vector<double> before = recorder_->Variables(*session_);
  const double vs_before = model_.manual_vertical_speed_fpm();
  apply();
  // What the control did, as the lines that do the same: the aircraft's
  // own state first, then the variables it wrote, whatever the control.
  if (key == "time") recorder_->Time(*session_);
  if (model_.manual_vertical_speed_fpm() != vs_before)
    recorder_->Line("aircraft vertical-speed " + Recorder::Number(model_.manual_vertical_speed_fpm()));
  if (ground_speed) recorder_->Line("aircraft ground-speed " + Recorder::Number(model_.ground_speed_kt()));
  recorder_->VariablesChanged(*session_, before);
}

HttpResponse Previewer::PostRecord(const HttpRequest& r) {
  json body;
  HttpResponse error;
  bool on = false;
  if (!ParseObject(r, body, error) || !BoolField(body, "on", on, error)) return error;
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, on] {
        if (!recorder_) {
          *out = Error(409, "this previewer keeps no recorder");
        } else if (on) {
          recorder_->Start(*session_);
          *out = Json(200, {{"ok", true}, {"recording", true}, {"update", session_->UpdateCount()}});
        } else {
          const std::string text = recorder_->Stop(*session_);
          *out = Json(200, {{"ok", true}, {"recording", false}, {"scenario", text}});
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::GetRecording(const HttpRequest& r) {
  const bool trace = r.path == "/api/record/trace";
  auto text = std::make_shared<std::string>();
  auto recording = std::make_shared<bool>(false);
  if (!Execute([this, text, trace, recording] {
        if (!recorder_) return;
        *recording = recorder_->On();
        *text = trace ? recorder_->LastTrace() : recorder_->LastScenario();
      }))
    return Error(503, kNotCarriedOut);
  if (text->empty())
    return Error(404, *recording ? "the recording is still on: stop it first" : "nothing has been recorded yet");
  HttpResponse out;
  out.content_type = trace ? "application/x-ndjson" : "text/plain; charset=utf-8";
  out.body = std::move(*text);
  return out;
}

namespace {

std::string ReadWhole(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read " + path;
    return "";
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) problem = "cannot read " + path;
  return data;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

HttpResponse Previewer::GetReport() {
  auto scenario = std::make_shared<std::string>();
  auto trace = std::make_shared<std::string>();
  auto png = std::make_shared<std::vector<uint8_t>>();
  auto update = std::make_shared<uint64_t>(0);
  if (!Execute([this, scenario, trace, png, update] {
        if (recorder_) {
          *scenario = recorder_->Snapshot(*session_);
          if (!recorder_->On()) *trace = recorder_->LastTrace();
        }
        *png = EncodePng(session_->RenderPanel(1.0));
        *update = session_->UpdateCount();
      }))
    return Error(503, kNotCarriedOut);

  std::string problems;
  std::string panel_problem, module_problem;
  const std::string panel = options_.panel_path.empty() ? "" : ReadWhole(options_.panel_path, panel_problem);
  const std::string module = options_.module_path.empty() ? "" : ReadWhole(options_.module_path, module_problem);
  // The scenario names the panel beside it, as the report holds it.
  const std::string panel_name = options_.panel_path.empty() ? "" : BaseName(options_.panel_path);
  if (!panel_name.empty()) {
    const size_t at = scenario->find("\npanel ");
    if (at != std::string::npos) {
      const size_t end = scenario->find('\n', at + 1);
      scenario->replace(at + 1, end - at - 1, "panel " + Recorder::Quote(panel_name));
    }
  }
  const std::string module_name = BaseName(options_.module_path);
  std::ostringstream about;
  about << "emulator: " << (options_.version.empty() ? "talvor-panel (version not given)" : options_.version) << "\n"
        << "module: " << module_name << "\n"
        << "module path: " << options_.module_path << "\n";
  if (module_problem.empty() && !options_.module_path.empty()) {
    about << "module size: " << module.size() << " bytes\n"
          << "module sha256: " << Sha256Hex(module) << "\n";
  } else {
    about << "module: " << (module_problem.empty() ? "not known" : module_problem) << "\n";
  }
  about << "panel: " << (panel_name.empty() ? "(none)" : panel_name) << (panel_problem.empty() ? "" : " (" + panel_problem + ")")
        << "\n"
        << "update: " << *update << "\n"
        << "\nTo run what was seen: put the module (or a folder holding it) beside these files and run\n"
        << "  talvor-panel run recording.scenario --gauges FOLDER-OF-THE-MODULE --trace replay.jsonl --trace-values\n";
  std::vector<ZipEntry> entries;
  entries.push_back({"report/about.txt", about.str()});
  if (!panel_name.empty() && panel_problem.empty()) entries.push_back({"report/" + panel_name, panel});
  if (!scenario->empty()) entries.push_back({"report/recording.scenario", *scenario});
  if (!trace->empty()) entries.push_back({"report/live-trace.jsonl", *trace});
  entries.push_back({"report/snapshot.png", std::string(png->begin(), png->end())});
  HttpResponse out;
  out.content_type = "application/zip";
  out.body = StoredZip(entries);
  return out;
}

}  // namespace talvor

// ---- the server -----------------------------------------------------------------

#if defined(TALVOR_HAVE_SERVE)
#include <httplib.h>

#include <csignal>
#include <iostream>

namespace talvor {
namespace {

// Without a panel argument: the example panel of the source tree the program
// was built from, whatever the working folder; else the working folder's.
std::string DefaultPanel() {
  const std::string local = "examples/panel.cfg";
#ifdef TALVOR_EXAMPLE_PANEL
  std::error_code ec;
  if (std::filesystem::exists(TALVOR_EXAMPLE_PANEL, ec) || !std::filesystem::exists(local, ec)) return TALVOR_EXAMPLE_PANEL;
#endif
  return local;
}

std::atomic<bool> g_interrupted{false};

}  // namespace

namespace {

int ServeOrThrow(const ServeOptions& options) {
  const std::string module = options.module.empty() ? Session::DefaultModulePath() : options.module;
  // Followed, the module runs from a private copy, which a build writing the file cannot disturb.
  auto session = std::make_unique<Session>(module, options.watch);
  const std::string sound_dir = options.sound_dir.empty() ? session->SoundDir() : options.sound_dir;
  try {
    for (const SoundFileStatus& s : WriteSounds(sound_dir))
      if (!s.problem.empty()) std::cerr << "talvor-panel: warning: " << s.path << " " << s.problem << "; it is left as it is\n";
  } catch (const std::exception& e) {
    // Missing sounds are only missing sounds: the panel still runs.
    std::cerr << "talvor-panel: warning: " << e.what() << "\n";
  }
  session->SetSoundDir(sound_dir);
  session->LoadPanel(options.panel.empty() ? DefaultPanel() : options.panel);

  PreviewOptions preview;
  preview.sound_dir = sound_dir;
  preview.panel_path = options.panel.empty() ? DefaultPanel() : options.panel;
  preview.module_path = options.module.empty() ? Session::DefaultModulePath() : options.module;
  preview.version = options.version;
  if (options.watch) preview.watch_module = module;
  Previewer previewer(std::move(session), preview);

  httplib::Server server;
  // Long polls hold a worker each, and at most kMaxWaitingFrames of them
  // wait at once: the rest of the workers are the other requests'.
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_payload_max_length(kMaxRequestBody);
  // Headers and body go out in separate writes: without this, Nagle's
  // algorithm holds the body back for the client's delayed ACK (~40 ms).
  server.set_tcp_nodelay(true);
  auto handle = [&previewer](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [key, value] : req.params) request.query.emplace(key, value);  // the first of repeated keys
    request.body = req.body;
    for (const auto& [name, value] : req.headers) request.headers.emplace(Lower(name), value);  // the first of repeated names
    HttpResponse response = previewer.Handle(request);
    res.status = response.status;
    res.set_header("Cache-Control", "no-store");
    if (response.retry_after_s > 0) res.set_header("Retry-After", std::to_string(response.retry_after_s));
    res.set_content(std::move(response.body), response.content_type.c_str());
  };
  // No compression: the pictures are PNGs already, and the library's brotli
  // at its default quality takes seconds over a frame, far beyond the
  // previewer's time budget.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Delete(".*", handle);
  server.Patch(".*", handle);
  // Errors the server itself answers (a body over the limit, say) get JSON too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string message = res.status == 413 ? "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)"
                                : "HTTP error " + std::to_string(res.status);
    nlohmann::json body = {{"error", message}};
    res.set_content(body.dump(), "application/json");
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host.c_str());
  } else if (!server.bind_to_port(options.host.c_str(), port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "talvor-panel: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  previewer.SetAddress(options.host, port);
  const bool ipv6 = options.host.find(':') != std::string::npos;
  std::cout << "http://" << (ipv6 ? "[" + options.host + "]" : options.host) << ":" << port << "/" << std::endl;

  // Ctrl-C and SIGTERM are taken by the watcher alone, never by a handler:
  // under qemu-i386 (the 32-bit build that serves a .gau) a handler's return
  // leaves the threads unable to be joined. Blocked before any thread starts,
  // so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  previewer.Start();
  g_interrupted = false;
  std::thread watcher([&server, &previewer, &stop_signals] {
    const timespec tick{0, 100 * 1000 * 1000};
    while (!g_interrupted) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) g_interrupted = true;
    }
    // First the previewer, which also lets the pages' long polls go: the
    // server waits for its requests to finish before it stops.
    previewer.Stop();
    server.stop();
  });
  server.listen_after_bind();
  g_interrupted = true;
  watcher.join();
  previewer.Stop();
  return 0;
}

}  // namespace

int Serve(const ServeOptions& options) {
  try {
    return ServeOrThrow(options);
  } catch (const PanelError& e) {
    // The panel file is at fault, as `render` says it.
    std::cerr << "talvor-panel: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace talvor
#else
#include <iostream>

namespace talvor {

int Serve(const ServeOptions&) {
  std::cerr << "talvor-panel: serve is not available in this build\n";
  return 1;
}

}  // namespace talvor
#endif
