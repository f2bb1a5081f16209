// How the panel runs and is shown (pause, step, night lighting, the scale
// of its pictures), and the sound files the module played, for the page to play.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/script/recorder.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/replies.h"

namespace talvor {

namespace {

// The most updates one step request may ask for.
constexpr int kMaxStep = 18 * 60;
// 16 << 20 is 16,777,216 bytes.
constexpr size_t kMaxSoundBytes = 16 << 20;

}  // namespace

// Any `which` other than "pause" sets night lighting.
HttpResponse Previewer::PostFlag(const HttpRequest& r, const std::string& which) {
  const bool on = BoolField(ParseObject(r), "on");
  // False when the simulation thread did not run the change in time; nothing is reported changed
  // then.
  if (!Execute([this, which, on] {
        if (which == "pause") {
          // The recorder hears of a pause only when the state changes.
          if (recorder_ && run_.paused != on) recorder_->Pause(on);
          run_.paused = on;
        } else {
          run_.night = on;
          session_->SetNight(on);
          if (recorder_) recorder_->Night(on);
        }
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::PostStep(const HttpRequest& r) {
  const json body = ParseObject(r);
  // Defaults to one update; 2.9 truncates to 2.
  const double updates = body.contains("updates") ? NumberField(body, "updates", 1, kMaxStep) : 1;
  const int n = static_cast<int>(updates);
  // Filled by the simulation thread and read once Execute returns true.
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, n] {
        if (!run_.paused) {
          *out = Error(409, "the panel is running: pause it to step");
          return;
        }
        // The recorder is told of the step before its updates run.
        if (recorder_) recorder_->Step(n);
        for (int i = 0; i < n; ++i) StepOneUpdate();
        *out = Ok();
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostView(const HttpRequest& r) {
  const double scale = NumberField(ParseObject(r), "scale", 0.25, 4);
  if (!Execute([this, scale] {
        // Only a changed scale makes every picture redraw at the next Draw.
        if (scale != run_.scale) drawn_->Invalidate();
        run_.scale = scale;
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::GetSound(const HttpRequest& r) {
  auto it = r.query.find("name");
  if (it == r.query.end()) return Error(400, "missing parameter 'name'");
  // Only names the publisher has recorded as played are served, from the path it kept.
  const std::optional<std::string> played = pub_->SoundPath(it->second);
  if (!played) return Error(404, "the module has played no sound file '" + it->second.substr(0, 200) + "'");
  const std::string& path = *played;
  std::error_code ec;
  // The error_code form reports a missing file in `ec` instead of throwing.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(404, "cannot read " + path + ": " + ec.message());
  if (size > kMaxSoundBytes) return Error(413, path + " is too large to serve");
  std::ifstream in(path, std::ios::binary);
  HttpResponse out;
  out.content_type = "audio/wav";
  out.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A read that stopped before the end of the file is reported as unreadable.
  if (!in.good() && !in.eof()) return Error(404, "cannot read " + path);
  return out;
}

}  // namespace talvor
