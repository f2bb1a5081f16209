// The airspeed indicator's face: the dial, the needle and its pivot, and the
// scale's spots, shared by the gauge's records and its artwork.
#pragma once

#include "gauges/layout.h"

namespace airspeed {

constexpr gauge::Bitmap kFace = {0x1300, 1, 306, 306};

// The needle, drawn pointing right: its pixel kNeedlePivot lies on the dial's
// pivot, kNeedle.at.
constexpr gauge::Spot kNeedle = {{0x1310, 1, 150, 20}, {153, 153}};
constexpr PIXPOINT kNeedlePivot = {36, 10};

// Spots on the dial and the speeds (knots) the needle points at them.
constexpr gauge::ScaleSpot kScale[] = {
    {{152, 37}, 0},    {{211, 51}, 40},   {{262, 121}, 60}, {{252, 207}, 80}, {{190, 260}, 100},
    {{101, 258}, 120}, {{52, 211}, 140},  {{34, 153}, 160}, {{46, 102}, 180}, {{75, 62}, 200},
};
constexpr int kScaleCount = sizeof kScale / sizeof kScale[0];

}  // namespace airspeed
