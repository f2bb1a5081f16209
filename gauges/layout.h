// A face's pictures: which bitmaps, their sizes, and where the elements put
// them. Each gauge folder writes its face once in a layout header, read both
// by the gauge's records and by the artwork generator, so that moving a
// light moves its picture too.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace gauge {

// A bitmap and its frames: frame n of an icon is bitmap id + n, every frame
// w x h pixels.
struct Bitmap {
  uint32_t id;
  uint32_t frames;
  int32_t w;
  int32_t h;
};

// A bitmap as an element places it on the face.
struct Spot {
  Bitmap bitmap;
  PIXPOINT at;
};

// A spot on a dial and the value a needle shows pointing at it: a needle's
// table is a list of these, the host turning the needle by each spot's
// direction from the pivot, and the artwork lays the scale out the same way.
struct ScaleSpot {
  PIXPOINT at;
  double value;
};

}  // namespace gauge
