// Pictures per page: each page asks for its gauges' pictures at the scale it
// shows them (and for an enlarged gauge alone at a scale of its own). The
// pages' side keeps the sets asked for lately and their latest pictures; the
// simulation's side draws them, and only a gauge that looks different.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/panel/session.h"
#include "emulator/pictures/raster.h"

namespace talvor {

// A set of pictures: a scale (in quarter steps), and the one gauge drawn at
// it, or -1 for all of them.
using PictureSet = std::pair<double, int>;

// The sets pages asked for lately, and the latest picture of each gauge in
// them. Not locked itself: the Publisher keeps it under its lock.
class PageSets {
 public:
  struct Picture {
    uint64_t version = 0;
    std::string png;  // base64; empty until drawn
  };
  struct Set {
    std::vector<Picture> gauges;  // per instance
    int waiting = 0;              // frame requests waiting with this set
    std::chrono::steady_clock::time_point asked;  // the latest request with it
  };

  // Takes up the set a page asks for. With too many sets at once, the
  // nearest in scale of the same kind serves instead (`set` becomes it),
  // and an enlarged gauge without one goes without (false). `added` is set
  // when no page had the set yet.
  bool Ask(PictureSet& set, bool& added);
  // The set, kept while a request holds it.
  Set& operator[](const PictureSet& set) { return sets_[set]; }
  // The sets asked for lately or waited on; the others are dropped.
  std::vector<PictureSet> InUse(std::chrono::steady_clock::time_point now);
  // A picture drawn for a set, if the set is still asked for.
  void Store(const PictureSet& set, size_t instance, size_t instances, uint64_t version, std::string png);
  // Every picture dropped (another panel runs); the sets stay asked for.
  void ForgetPictures() {
    for (auto& [set, pictures] : sets_) pictures.gauges.clear();
  }

 private:
  std::map<PictureSet, Set> sets_;
};

// What the simulation thread drew last, per set and instance, and what from:
// a gauge whose elements did not change is not drawn again.
class PictureCache {
 public:
  struct Drawn {
    PictureSet set;
    size_t instance;
    std::string png;  // base64
  };
  // Draws the gauges of each set that may look different from their last
  // picture (per instance, `elements` tells), and returns those that do.
  std::vector<Drawn> Draw(PanelHost& session, const std::vector<PictureSet>& sets, const std::vector<nlohmann::json>& elements,
                          bool night);
  // Everything is drawn again at the next Draw (a new view scale).
  void Invalidate() { all_dirty_ = true; }
  // ... and nothing drawn before is compared with (a rebuilt module).
  void Forget();

 private:
  std::map<PictureSet, std::vector<Raster>> drawn_;
  std::vector<nlohmann::json> elements_;  // per instance, what the pictures were drawn from
  bool night_ = false;
  bool all_dirty_ = true;
};

}  // namespace talvor
