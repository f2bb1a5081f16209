// What the previewer's own files share and nothing else needs: its limits,
// the failures the panel offers, the helpers that read a request and write
// a reply, and the state the simulation thread publishes for the pages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/serve/serve.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace talvor {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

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

// A request the previewer refuses: Handle answers it as Error(status, what()).
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Reading requests and writing replies (serve_replies.cpp). The readers
// return the value and throw RequestError for a bad one.
std::string FailureKeysInWords();
bool IsFailureKey(double key);
HttpResponse Json(int status, const json& body);
HttpResponse Error(int status, const std::string& message);
HttpResponse Ok();
std::string Base64(const std::vector<uint8_t>& bytes);
json ParseObject(const HttpRequest& r);
double NumberField(const json& body, const char* name, double lo, double hi);
bool BoolField(const json& body, const char* name);
int QueryInt(const HttpRequest& r, const char* name);
double QueryScale(const std::string& s);

// The panel's description (serve.cpp) and what a poll sees of a module's
// files (serve_watch.cpp).
std::vector<std::pair<uint32_t, uint32_t>> FailureList(const FAILURE_RECORD* list);
json MouseAreas(const GAUGEHDR* header, const InstanceInfo& info);
std::string ModuleStamp(const std::string& path);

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

}  // namespace talvor
