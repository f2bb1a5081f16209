// What the pages read: the panel, frames of what changed (waited for), the
// sounds played and the rates.
#include "emulator/serve/publisher.h"

#include <algorithm>

#include "emulator/serve/replies.h"

namespace talvor {

namespace {

using Clock = std::chrono::steady_clock;

// The log keeps at most this many entries and drops the oldest from the front, so a page whose
// `since` is far behind gets only the newest 500.
constexpr size_t kLogKept = 500;

// Updates in the last second of real time.
double Rate(const std::deque<Clock::time_point>& times) {
  // Counts the times no older than one second, which gives a per-second rate: ticks at 60 per
  // second give about 60. Publish prunes only when a tick arrives, so after updates stop it is
  // this count, not the deque's size, that falls to 0.
  const auto now = Clock::now();
  return static_cast<double>(
      std::count_if(times.begin(), times.end(), [now](auto t) { return now - t <= std::chrono::seconds(1); }));
}

}  // namespace

// Resizing `elements_` to the instance count gives Frame's inspect bound the new panel's size
// before any Publish brings the elements.
void Publisher::SetPanel(json panel, size_t instances) {
  std::lock_guard<std::mutex> lock(mutex_);
  panel_ = std::move(panel);
  elements_.resize(instances);
}

json Publisher::Panel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  json panel = panel_;
  panel["boot"] = boot_;
  panel["scale"] = scale_;
  return panel;
}

void Publisher::SetModule(json module) {
  std::lock_guard<std::mutex> lock(mutex_);
  module_ = std::move(module);
}

// Each entry of `areas` replaces the mouse areas of the gauge at the same index. Bumping the
// version and notifying wakes any Frame that is waiting.
void Publisher::ModuleReloaded(const json& areas, json module) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < areas.size(); ++i) panel_["gauges"][i]["areas"] = areas[i];
    module_ = std::move(module);
    ++version_;
  }
  cv_.notify_all();
}

void Publisher::ModuleFailed(const std::string& error, const std::string& when) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The error and time are added beside the module fields already set, so the page still sees
    // which module was being followed when it failed.
    module_["error"] = error;
    module_["failed_at"] = when;
    ++version_;
  }
  cv_.notify_all();
}

void Publisher::SetPanelFile(json panel_file) {
  std::lock_guard<std::mutex> lock(mutex_);
  panel_file_ = std::move(panel_file);
}

// Unlike the failure paths, this neither bumps the version nor notifies. The change reaches pages
// with the next Publish, and forgetting the stored pictures keeps old gauges' images away from the
// new layout.
void Publisher::PanelReloaded(json panel, size_t instances, json panel_file) {
  std::lock_guard<std::mutex> lock(mutex_);
  panel_ = std::move(panel);
  elements_.resize(instances);
  panel_file_ = std::move(panel_file);
  sets_.ForgetPictures();
}

void Publisher::PanelFailed(const std::string& error, const std::string& when) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    panel_file_["error"] = error;
    panel_file_["failed_at"] = when;
    ++version_;
  }
  cv_.notify_all();
}

std::vector<PictureSet> Publisher::SetsInUse() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sets_.InUse(Clock::now());
}

void Publisher::Publish(News news) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A tick, new pictures or new log lines always count as news. Otherwise each field is compared
    // with the stored one, so a command that changed nothing leaves the version alone and waiting
    // pages keep waiting.
    const bool any = news.tick || !news.pictures.empty() || !news.log.empty() || news.values != values_ ||
                     news.failures != failures_ || paused_ != news.paused || night_ != news.night || scale_ != news.scale ||
                     news.elements != elements_ || news.model != model_ || news.recording != recording_ ||
                     news.fault != fault_;
    if (!any) return;
    // The version is bumped before pictures and log lines are stamped, so they carry the version a
    // page will see next, and Frame's `> since` test sends each of them once.
    ++version_;
    update_ = news.update;
    fault_ = news.fault;
    paused_ = news.paused;
    night_ = news.night;
    scale_ = news.scale;
    for (auto& drawn : news.pictures) sets_.Store(drawn.set, drawn.instance, news.elements.size(), version_, std::move(drawn.png));
    for (json& entry : news.log) {
      entry["seq"] = version_;
      log_.push_back(std::move(entry));
    }
    while (log_.size() > kLogKept) log_.pop_front();
    // Sounds are merged by name and never removed, so SoundPath answers for any sound played so
    // far; for a name played again, the latest file wins.
    for (auto& [name, path] : news.sounds) sounds_[name] = path;
    values_ = std::move(news.values);
    failures_ = std::move(news.failures);
    elements_ = std::move(news.elements);
    model_ = std::move(news.model);
    recording_ = std::move(news.recording);
    // Only ticks feed the rate and the mean, so a command that publishes news adds nothing to
    // them.
    if (news.tick) {
      const auto now = Clock::now();
      tick_times_.push_back(now);
      while (!tick_times_.empty() && now - tick_times_.front() > std::chrono::seconds(1)) tick_times_.pop_front();
      tick_ms_total_ += news.tick_ms;
      ++ticks_;
    }
  }
  cv_.notify_all();
}

bool Publisher::Ask(FrameQuery& q) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scale 0 means the current scale. PageSets may hand back another scale, and that scale is
  // written back into the query for Frame to use.
  if (q.scale == 0) q.scale = scale_;
  bool added = false;
  PictureSet set{q.scale, -1};
  sets_.Ask(set, added);
  q.scale = set.first;
  if (q.zoom >= 0) {
    PictureSet zoom_set{q.zoom_scale, q.zoom};
    if (sets_.Ask(zoom_set, added))
      q.zoom_scale = zoom_set.first;
    else
      q.zoom = -1;  // drawn at the panel's scale only
  }
  // True when either Ask created a set, so the caller can get its pictures drawn before it takes
  // the frame.
  return added;
}

HttpResponse Publisher::Frame(FrameQuery q) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (q.since > version_) q.since = 0;  // a page from before a restart
  const uint64_t since = q.since;
  // Not erased while a request waits on them.
  PageSets::Set& pictures = sets_[{q.scale, -1}];
  PageSets::Set* zoomed = q.zoom >= 0 ? &sets_[{q.zoom_scale, q.zoom}] : nullptr;
  // For example, since 7 with version 9 is answered at once, while since 9 waits.
  const auto news = [&] { return version_ > since || stopping_; };
  // A request for all pictures, or with no wait, is answered at once whatever the version.
  if (!q.all_pictures && q.wait_ms > 0 && !news()) {
    // Each waiting request holds one of the server's threads: beyond the cap
    // the page is told to come back, so the others are always answered.
    if (waiting_ >= kMaxWaitingFrames) {
      HttpResponse busy = Error(429, "too many frame requests are waiting (" + std::to_string(kMaxWaitingFrames) +
                                         "); ask again in a second");
      busy.retry_after_s = 1;
      return busy;
    }
    ++waiting_;
    ++pictures.waiting;
    if (zoomed) ++zoomed->waiting;
    // The predicate form ignores spurious wakeups and returns on news or when wait_ms runs out.
    // The counters are undone on both paths, so the cap and Stats stay correct.
    cv_.wait_for(lock, std::chrono::milliseconds(q.wait_ms), news);
    --waiting_;
    --pictures.waiting;
    if (zoomed) --zoomed->waiting;
  }
  // Stamped after the wait, so a set that a page keeps polling counts as asked for at each answer.
  pictures.asked = Clock::now();
  if (zoomed) zoomed->asked = pictures.asked;
  json gauges = json::array();
  for (size_t i = 0; i < pictures.gauges.size(); ++i) {
    const PageSets::Picture& g = pictures.gauges[i];
    // Only pictures drawn after the page's version are sent, unless it asked for all of them. An
    // instance with no png is skipped.
    if (!g.png.empty() && (q.all_pictures || g.version > since))
      gauges.push_back({{"index", i}, {"version", g.version}, {"png", g.png}});
  }
  json log = json::array();
  // Since 4 returns the entries stamped 5 and later.
  for (const json& entry : log_)
    if (entry["seq"].get<uint64_t>() > since) log.push_back(entry);
  json frame = {{"boot", boot_},       {"version", version_},  {"update", update_},     {"paused", paused_},
                {"night", night_},     {"scale", q.scale},     {"rate", Rate(tick_times_)}, {"gauges", std::move(gauges)},
                {"log", std::move(log)}, {"values", values_}, {"failures", failures_}, {"model", model_},
                {"recording", recording_}};
  if (!module_.empty()) frame["module"] = module_;
  if (!fault_.empty()) frame["module_fault"] = fault_;
  if (!panel_file_.empty()) frame["panel_file"] = panel_file_;
  if (zoomed && static_cast<size_t>(q.zoom) < zoomed->gauges.size()) {
    const PageSets::Picture& g = zoomed->gauges[static_cast<size_t>(q.zoom)];
    if (!g.png.empty() && (q.all_pictures || g.version > since))
      frame["zoom"] = {{"index", q.zoom}, {"version", g.version}, {"scale", q.zoom_scale}, {"png", g.png}};
  }
  // An index resolved against the layout before a panel reload may be past the new one.
  if (q.inspect >= 0 && static_cast<size_t>(q.inspect) < elements_.size()) {
    frame["inspect"] = q.inspect;
    frame["elements"] = elements_[static_cast<size_t>(q.inspect)];
  }
  return Json(200, frame);
}

uint64_t Publisher::Version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_;
}

std::optional<std::string> Publisher::SoundPath(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = sounds_.find(name);
  if (found == sounds_.end()) return std::nullopt;
  return found->second;
}

Previewer::Stats Publisher::Stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Previewer::Stats s;
  s.updates = update_;
  s.updates_per_second = Rate(tick_times_);
  // Mean over ticks only: 3 ticks totalling 45 ms give 15. With no ticks yet it is 0, with no
  // division.
  s.mean_tick_ms = ticks_ ? tick_ms_total_ / static_cast<double>(ticks_) : 0.0;
  s.waiting_frames = waiting_;
  return s;
}

void Publisher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag makes Frame's predicate true, so current waiters wake on the notify and later
    // requests skip the wait.
    stopping_ = true;
  }
  cv_.notify_all();
}

}  // namespace talvor
