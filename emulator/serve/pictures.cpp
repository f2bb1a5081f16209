// Pictures per page: which sets are kept, and drawing only what changed.
#include "emulator/serve/pictures.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "emulator/serve/replies.h"

namespace talvor {

namespace {

// Pictures are drawn at each scale a page asked for lately, at most this many
// sets at once; a set no page asked for in a while is dropped.
constexpr size_t kMaxPictureSets = 6;
// A set that still has frame requests waiting is kept by InUse however long ago it was asked for.
constexpr auto kScaleIdle = std::chrono::seconds(10);

}  // namespace

// When the set is new and six sets are held, the nearest scale of the same gauge (or of all
// gauges) serves instead: asking (1.75, -1) while holding (1.5, -1) and (2.5, -1) gives (1.5, -1).
// On equal distance the first in map order, the lower scale, wins. A whole-panel set with no match
// is added beyond the cap.
bool PageSets::Ask(PictureSet& set, bool& added) {
  if (!sets_.count(set) && sets_.size() >= kMaxPictureSets) {
    auto nearest = sets_.end();
    for (auto it = sets_.begin(); it != sets_.end(); ++it) {
      if (it->first.second == set.second &&
          (nearest == sets_.end() || std::abs(it->first.first - set.first) < std::abs(nearest->first.first - set.first)))
        nearest = it;
    }
    if (nearest != sets_.end()) set = nearest->first;
    else if (set.second >= 0) return false;
  }
  // An existing set keeps its pictures and waiting count; only its asked time is renewed.
  auto [at, inserted] = sets_.try_emplace(set);
  at->second.asked = std::chrono::steady_clock::now();
  // Or-ed in, so `added` stays true once any call sets it.
  added |= inserted;
  return true;
}

std::vector<PictureSet> PageSets::InUse(std::chrono::steady_clock::time_point now) {
  std::vector<PictureSet> sets;
  for (auto it = sets_.begin(); it != sets_.end();) {
    // A set no request waits on and unasked for more than ten seconds is erased; erase returns the
    // next iterator.
    if (it->second.waiting == 0 && now - it->second.asked > kScaleIdle) {
      it = sets_.erase(it);
    } else {
      sets.push_back(it->first);
      ++it;
    }
  }
  return sets;
}

void PageSets::Store(const PictureSet& set, size_t instance, size_t instances, uint64_t version, std::string png) {
  auto at = sets_.find(set);
  if (at == sets_.end()) return;  // not asked for since
  // Sized to the current gauge count, so pictures of gauges beyond it are dropped.
  at->second.gauges.resize(instances);
  at->second.gauges[instance] = {version, std::move(png)};
}

std::vector<PictureCache::Drawn> PictureCache::Draw(PanelHost& session, const std::vector<PictureSet>& sets,
                                                    const std::vector<nlohmann::json>& elements, bool night) {
  const size_t n = elements.size();
  // Rasters of sets no page uses any more are dropped before drawing.
  for (auto it = drawn_.begin(); it != drawn_.end();)
    it = std::find(sets.begin(), sets.end(), it->first) == sets.end() ? drawn_.erase(it) : std::next(it);

  std::vector<Drawn> changed;
  for (const auto& set : sets) {
    const double scale = set.first;
    // A set new to the cache draws and reports every gauge in it.
    auto [at, fresh] = drawn_.try_emplace(set);
    std::vector<Raster>& pictures = at->second;
    pictures.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // A single-gauge set draws only its own instance.
      if (set.second >= 0 && static_cast<size_t>(set.second) != i) continue;
      // A gauge is drawn when its elements differ from the last call, night changed, or it had no
      // earlier elements (after Forget, all of them).
      const bool dirty = fresh || all_dirty_ || night != night_ || i >= elements_.size() || elements[i] != elements_[i];
      if (!dirty) continue;
      Raster r = session.RenderInstance(static_cast<int>(i), scale);
      Raster& old = pictures[i];
      // A redraw with the same size and pixels as the last picture is not reported, unless the set
      // is fresh or everything was invalidated.
      if (!fresh && !all_dirty_ && r.width == old.width && r.height == old.height && r.rgba == old.rgba) continue;
      changed.push_back({set, i, Base64(EncodePng(r))});
      old = std::move(r);
    }
  }
  all_dirty_ = false;
  elements_ = elements;
  night_ = night;
  return changed;
}

// Clearing elements_ makes every instance dirty, and clearing drawn_ makes every set fresh, so
// nothing is compared with old pictures.
void PictureCache::Forget() {
  drawn_.clear();
  elements_.clear();
  all_dirty_ = true;
}

}  // namespace talvor
