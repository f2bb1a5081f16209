// What the simulation thread last published for the pages, under one lock:
// the server's threads read it (and wait on it for news) without ever
// touching the Session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/serve/pictures.h"
#include "emulator/serve/serve.h"

namespace talvor {

class Publisher {
 public:
  // `boot` identifies this run to the pages.
  explicit Publisher(std::string boot) : boot_(std::move(boot)) {}

  // The static description of /api/panel, set once, and as a page gets it.
  void SetPanel(nlohmann::json panel, size_t instances);
  nlohmann::json Panel() const;

  // How following a rebuilt module goes: set at the start; a reload brings
  // new mouse areas (per instance) with its news, a failed one only news.
  void SetModule(nlohmann::json module);
  void ModuleReloaded(const nlohmann::json& areas, nlohmann::json module);
  void ModuleFailed(const std::string& error, const std::string& when);

  // How following the panel file goes, as for the module: set at the
  // start; a reload brings the panel's new description with its news. The
  // reload goes out with the next Publish, which brings the new gauges'
  // pictures: a page is never shown the one without the other (the old
  // pictures are dropped meanwhile).
  void SetPanelFile(nlohmann::json panel_file);
  void PanelReloaded(nlohmann::json panel, size_t instances, nlohmann::json panel_file);
  void PanelFailed(const std::string& error, const std::string& when);

  // What an update (or a command) changed; published if anything did.
  struct News {
    bool tick = false;
    double tick_ms = 0;  // update, draw and publish, for a tick
    uint64_t update = 0;
    bool paused = false, night = false;
    double scale = 1.0;
    std::vector<PictureCache::Drawn> pictures;
    std::vector<nlohmann::json> log;
    nlohmann::json values, model;
    // Whether a recording is on, from which update (as the page started it),
    // since which update it replays, and what it cannot replay or has lost
    // (said the moment it happens); null without a recorder. Pages follow
    // it rather than what they last asked for: another page, a reload of
    // this one or a restarted server may have changed it.
    nlohmann::json recording;
    std::vector<uint32_t> failures;
    std::vector<nlohmann::json> elements;  // per instance
    std::vector<std::pair<std::string, std::string>> sounds;  // played names -> files found
    std::string fault;  // the module's crash or hang ("" while it runs)
  };
  void Publish(News news);
  // The picture sets to draw: those pages asked for lately.
  std::vector<PictureSet> SetsInUse();

  // A frame request: the sets it asks for first (scale 0 for the pages'
  // current scale; a zoom of -1 for none), which it may be given others
  // for; true when a set is new, to be drawn before the frame is taken.
  struct FrameQuery {
    uint64_t since = 0;
    int wait_ms = 0;
    int inspect = -1;
    bool all_pictures = false;
    double scale = 0;
    int zoom = -1;
    double zoom_scale = 0;
  };
  bool Ask(FrameQuery& query);
  // Then the frame: what changed since `since`, once there is any news or
  // the wait is over (429 when too many wait already).
  HttpResponse Frame(FrameQuery query);

  uint64_t Version() const;
  // The file of a sound the module played; nothing for one it did not.
  std::optional<std::string> SoundPath(const std::string& name) const;
  Previewer::Stats Stats() const;
  // Lets every waiting frame request go, and any later one answer at once.
  void Stop();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  const std::string boot_;
  bool stopping_ = false;
  int waiting_ = 0;  // frame requests waiting for news, each holding a server thread
  uint64_t version_ = 0;
  uint64_t update_ = 0;
  bool paused_ = false;
  bool night_ = false;
  double scale_ = 1.0;  // for frame requests that name no scale
  std::string fault_;
  PageSets sets_;
  nlohmann::json values_ = nlohmann::json::object();
  nlohmann::json model_ = nlohmann::json::object();  // what the aircraft model does with the fields
  nlohmann::json recording_;
  std::vector<uint32_t> failures_;
  std::deque<nlohmann::json> log_;  // each with "seq", the version it came with
  std::vector<nlohmann::json> elements_;  // per instance
  std::map<std::string, std::string> sounds_;  // played names -> files found
  nlohmann::json panel_;
  nlohmann::json module_ = nlohmann::json::object();
  nlohmann::json panel_file_ = nlohmann::json::object();
  // Rate measurement.
  std::deque<std::chrono::steady_clock::time_point> tick_times_;
  double tick_ms_total_ = 0;
  uint64_t ticks_ = 0;
};

}  // namespace talvor
