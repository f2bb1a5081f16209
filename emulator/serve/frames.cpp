// What a page polls for: the panel once, then frames of what changed, each
// request waiting for news; and the rates.
#include <algorithm>
#include <string>

#include "emulator/serve/layout.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/replies.h"

namespace talvor {

namespace {

constexpr int kDefaultWaitMs = 20000;
constexpr int kMaxWaitMs = 30000;

}  // namespace

HttpResponse Previewer::GetPanel() { return Json(200, pub_->Panel()); }

HttpResponse Previewer::GetFrame(const HttpRequest& r) {
  Publisher::FrameQuery q;
  if (auto it = r.query.find("since"); it != r.query.end()) {
    const std::string& s = it->second;
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Error(400, "parameter 'since' must be a frame version (a whole number)");
    q.since = std::stoull(s);
  }
  q.wait_ms = kDefaultWaitMs;
  if (r.query.count("wait")) {
    q.wait_ms = QueryInt(r, "wait");
    if (q.wait_ms < 0 || q.wait_ms > kMaxWaitMs)
      return Error(400, "parameter 'wait' must be from 0 to " + std::to_string(kMaxWaitMs) + " ms");
  }
  const std::shared_ptr<PanelLayout> layout = Layout();
  if (auto it = r.query.find("inspect"); it != r.query.end()) q.inspect = layout->Resolve(it->second);
  // Each page asks for pictures at the size it shows them.
  if (auto it = r.query.find("scale"); it != r.query.end()) q.scale = QueryScale(it->second);
  if (auto it = r.query.find("pictures"); it != r.query.end()) {
    if (it->second != "all") return Error(400, "parameter 'pictures' must be 'all'");
    q.all_pictures = true;
  }
  // An enlarged gauge: that one picture at a scale of its own.
  if (auto it = r.query.find("zoom"); it != r.query.end()) {
    q.zoom = layout->Resolve(it->second);
    auto zs = r.query.find("zoom_scale");
    if (zs == r.query.end()) return Error(400, "missing parameter 'zoom_scale'");
    q.zoom_scale = QueryScale(zs->second);
  }
  // A size no page asked for yet is drawn at once.
  if (pub_->Ask(q) && !Execute([] {})) return Error(503, "the simulation did not answer");
  return pub_->Frame(q);
}

Previewer::Stats Previewer::GetStats() const { return pub_->Stats(); }

HttpResponse Previewer::GetStatsResponse() {
  const Stats s = GetStats();
  return Json(200, {{"updates", s.updates},
                    {"updates_per_second", s.updates_per_second},
                    {"mean_tick_ms", s.mean_tick_ms},
                    {"waiting_frames", s.waiting_frames}});
}

}  // namespace talvor
