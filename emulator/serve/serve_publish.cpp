// What the simulation thread publishes after each update for the pages to
// read (values, pictures at the scales asked for, the log), and the rates.
#include "emulator/serve/serve_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <tuple>

#include <nlohmann/json.hpp>

#include "emulator/pictures/raster.h"
#include "emulator/panel/variables.h"
#include "host/records.h"

namespace talvor {

// ---- publishing -----------------------------------------------------------------

void Previewer::Publish(bool tick, double tick_ms) {
  // The time spent publishing is measured from here and added to the update's own time, so the
  // mean tick time covers both.
  const auto t0 = Clock::now();
  const size_t n = infos_.size();

  // The elements first: they are the inspector's, and they tell whether a
  // gauge looks different from its last picture.
  std::vector<json> elements(n);
  for (size_t i = 0; i < n; ++i) {
    json list = json::array();
    const int count = session_->ElementCount(static_cast<int>(i));
    // Elements are numbered from 1; the k-th one's record is at index k - 1, and an element past
    // the end of the records gets no image_flags or failures.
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
    // The lock is held only to prune the sets and copy their keys; drawing happens outside it, so
    // pages are not kept waiting.
    std::lock_guard<std::mutex> lock(pub_->mutex);
    const auto now = Clock::now();
    for (auto it = pub_->scaled.begin(); it != pub_->scaled.end();) {
      // A set stays while a frame request waits on it or was asked for within kScaleIdle: one
      // asked for 11 s ago with nobody waiting is dropped.
      if (it->second.waiting == 0 && now - it->second.asked > kScaleIdle) {
        it = pub_->scaled.erase(it);
      } else {
        sets.push_back(it->first);
        ++it;
      }
    }
  }
  // The kept pictures follow the sets just kept, so a dropped scale frees its rasters too.
  for (auto it = drawn_.begin(); it != drawn_.end();)
    it = std::find(sets.begin(), sets.end(), it->first) == sets.end() ? drawn_.erase(it) : std::next(it);

  std::vector<std::tuple<std::pair<double, int>, size_t, std::string>> changed;  // set, instance, PNG
  for (const auto& set : sets) {
    const double scale = set.first;
    // A newly added set has no earlier pictures, so each of its gauges is drawn.
    auto [at, fresh] = drawn_.try_emplace(set);
    std::vector<Raster>& pictures = at->second;
    pictures.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // A set whose second member is 0 or more is one enlarged gauge, and the other instances are
      // skipped.
      if (set.second >= 0 && static_cast<size_t>(set.second) != i) continue;
      // A gauge is redrawn only when something that could change its look changed: a new set, a
      // forced redraw, a switch of night, or elements that differ from the last published ones.
      const bool dirty = fresh || all_dirty_ || night_ != drawn_night_ || i >= drawn_elements_.size() ||
                         elements[i] != drawn_elements_[i];
      if (!dirty) continue;
      Raster r = session_->RenderInstance(static_cast<int>(i), scale);
      Raster& old = pictures[i];
      // A redraw with the same size and pixels as before yields no new PNG, so the page does not
      // fetch an unchanged picture.
      if (!fresh && !all_dirty_ && r.width == old.width && r.height == old.height && r.rgba == old.rgba) continue;
      changed.emplace_back(set, i, Base64(EncodePng(r)));
      old = std::move(r);
    }
  }
  // These are cleared and stored only after every set was drawn, since each set compares against
  // the same previous state.
  all_dirty_ = false;
  drawn_elements_ = elements;
  drawn_night_ = night_;

  std::vector<json> log;
  // Both lists are taken out of the session here, so each event and sound is recorded and logged
  // exactly once.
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
    // When nothing differs and no update ran, the version stays and long polls are not woken.
    const bool any = tick || !changed.empty() || !log.empty() || values != p.values || failures != p.failures ||
                     p.paused != paused_ || p.night != night_ || p.scale != scale_ || elements != p.elements ||
                     model != p.model;
    if (!any) return;
    // One version numbers the pictures and the log entries alike, so a page can ask for anything
    // newer than the version it last saw.
    ++p.version;
    p.update = update;
    p.paused = paused_;
    p.night = night_;
    p.scale = scale_;
    for (auto& [set, i, png] : changed) {
      auto at = p.scaled.find(set);
      // A set removed from the map since the pruning above gets no picture.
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
  // The waiters are woken after the lock is released, so they can take it at once.
  pub_->cv.notify_all();
}

// What the aircraft model does with the side panel's fields, for the page to
// say which of them it drives.
json Previewer::ModelState() const {
  const bool engine_failed = session_->FailureHolds(kFailEngine);
  const double throttle = session_->Get(VarThrottleLever);
  // A NaN or infinite lever counts as closed, and the rest is clamped to 0..16383: at 8191.5 with
  // a 200 kt maximum the target is 100 kt.
  const double lever = std::isfinite(throttle) ? std::clamp(throttle, 0.0, 16383.0) : 0.0;
  std::string vs = "manual";
  // Altitude hold wins over vertical-speed hold when both are set.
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
  // The times are counted again against now, because they are trimmed only on a tick: once updates
  // stop, the rate falls to 0 within a second.
  s.updates_per_second = static_cast<double>(std::count_if(pub_->tick_times.begin(), pub_->tick_times.end(), [&](auto t) {
    return now - t <= std::chrono::seconds(1);
  }));
  // With no ticks yet the mean is 0 rather than a division by zero.
  s.mean_tick_ms = pub_->ticks ? pub_->tick_ms_total / static_cast<double>(pub_->ticks) : 0.0;
  s.waiting_frames = pub_->waiting;
  return s;
}

}  // namespace talvor
