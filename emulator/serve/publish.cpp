// What the simulation thread publishes after each update for the pages to
// read: the elements, pictures at the sets asked for, the log, the values.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

#include <nlohmann/json.hpp>

#include "emulator/panel/variables.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/controls.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/replies.h"
#include "host/records.h"

namespace talvor {

void Previewer::Publish(bool tick, double tick_ms) {
  const auto t0 = std::chrono::steady_clock::now();
  const size_t n = layout_->size();
  Publisher::News news;

  // The elements first: they are the inspector's, and they tell whether a
  // gauge looks different from its last picture.
  news.elements.resize(n);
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
      const auto& records = layout_->records(i);
      if (static_cast<size_t>(k) <= records.size()) {
        j["image_flags"] = records[static_cast<size_t>(k) - 1].image_flags;
        j["failures"] = records[static_cast<size_t>(k) - 1].failures;
      }
      list.push_back(std::move(j));
    }
    news.elements[i] = std::move(list);
  }

  // A module that crashed or hung is said once, where it happened; its
  // last pictures stay.
  news.fault = session_->ModuleFault();
  if (news.fault != run_.fault) {
    run_.fault = news.fault;
    if (!news.fault.empty()) {
      std::cerr << "talvor-panel: " << news.fault << "\n";
      if (recorder_) recorder_->Note(news.fault);
    }
  }
  // The picture sets the pages asked for lately.
  if (news.fault.empty()) news.pictures = drawn_->Draw(*session_, pub_->SetsInUse(), news.elements, run_.night);

  const std::vector<SentEvent> sent_events = session_->TakeEvents();
  const std::vector<PlayedSound> played_sounds = session_->TakeSounds();
  RecordSent(sent_events, played_sounds, tick);
  for (const SentEvent& e : sent_events)
    news.log.push_back(
        {{"kind", "event"}, {"update", e.update}, {"event", e.event}, {"name", KnownEventName(e.event)}, {"value", e.value}});
  for (const PlayedSound& s : played_sounds) {
    news.log.push_back({{"kind", "sound"}, {"update", s.update}, {"name", s.name}, {"flags", s.flags}, {"found", s.found}});
    if (s.found) news.sounds.emplace_back(s.name, s.path);
  }

  news.values = json::object();
  for (const Control& c : Controls()) news.values[c.key] = c.get(*this);
  for (const FailureLabel& f : kFailures)
    if (session_->FailureHolds(f.key)) news.failures.push_back(f.key);
  news.model = ModelState();
  if (recorder_) {
    news.recording = {{"on", recorder_->On()}, {"from_update", run_.recording_from}, {"warnings", recorder_->Warnings()}};
    if (recorder_->On()) news.recording["since"] = recorder_->StartUpdate();
  }

  news.tick = tick;
  news.update = session_->UpdateCount();
  news.paused = run_.paused;
  news.night = run_.night;
  news.scale = run_.scale;
  news.tick_ms = tick_ms + std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  pub_->Publish(std::move(news));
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

}  // namespace talvor
