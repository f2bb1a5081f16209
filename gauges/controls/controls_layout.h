// The controls' faces: the levers' strips and knobs, the trim grip and its
// pushed pictures, the spoiler's blank, shared by the gauges' records and
// their artwork.
#pragma once

#include "gauges/layout.h"

namespace controls {

// A lever: a strip of pure black and the knob sliding down it, at rest at its
// foot.
struct Lever {
  gauge::Bitmap strip;
  gauge::Bitmap knob;
};
constexpr Lever kThrottle = {{0x1600, 1, 89, 224}, {0x1601, 1, 89, 50}};
constexpr Lever kMixture = {{0x1605, 1, 60, 224}, {0x1606, 1, 60, 50}};
constexpr int32_t KnobRest(const Lever& l) { return l.strip.h - l.knob.h; }

// The trim grip, and the grip with the rocker pushed up (frame 0) or down.
constexpr gauge::Bitmap kTrimGrip = {0x1610, 1, 152, 106};
constexpr gauge::Bitmap kTrimPushed = {0x1611, 2, 152, 106};
// Its buttons: nose up (lower left), nose down (upper right), A/P (middle).
constexpr PIXBOX kTrimNoseUp = {1, 54, 48, 51};
constexpr PIXBOX kTrimNoseDown = {98, 1, 48, 51};
constexpr PIXBOX kTrimAp = {49, 25, 48, 51};

constexpr gauge::Bitmap kSpoilerFace = {0x1800, 1, 78, 60};

}  // namespace controls
