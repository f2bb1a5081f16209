// The GMA340's face: the lights its elements draw and where, and the buttons'
// mouse areas, shared by the gauge's records and its artwork.
#pragma once

#include "gauges/layout.h"

namespace gma340 {

constexpr gauge::Bitmap kFace = {0x1700, 1, 500, 102};

// LED strips: a selector's (frame 0 dark, frame 1 lit), and the lit strip of
// the switches the panel keeps to itself, which is the selector's frame 1.
constexpr gauge::Bitmap kSelectorLed = {0x1710, 2, 19, 6};
constexpr gauge::Bitmap kToggleLed = {kSelectorLed.id + 1, 1, 19, 6};

constexpr gauge::Spot kHiLo = {{0x1701, 2, 19, 18}, {77, 49}};
constexpr gauge::Spot kPowerLamp = {{0x1703, 1, 9, 11}, {245, 36}};
constexpr gauge::Spot kMarkerA = {{0x1715, 1, 23, 19}, {7, 16}};
constexpr gauge::Spot kMarkerO = {{0x1716, 1, 23, 21}, {28, 15}};
constexpr gauge::Spot kMarkerM = {{0x1717, 1, 23, 21}, {50, 15}};

// A button: its mouse area, and where its LED strip lies (none for PILOT,
// SENS and TEST).
struct Button {
  PIXBOX area;
  PIXPOINT led;
};
constexpr PIXBOX kPilotKnob = {6, 43, 34, 39};
constexpr PIXBOX kSens = {78, 75, 33, 18};
constexpr PIXBOX kTest = {448, 14, 36, 20};
constexpr Button kNav1 = {{261, 9, 35, 29}, {270, 14}};
constexpr Button kNav2 = {{303, 9, 35, 29}, {311, 14}};
constexpr Button kCom1 = {{121, 9, 35, 29}, {130, 14}};
constexpr Button kCom2 = {{163, 9, 35, 29}, {171, 14}};
constexpr Button kMkrMute = {{78, 9, 35, 29}, {84, 14}};
constexpr Button kDme = {{344, 9, 35, 29}, {352, 14}};
constexpr Button kAdf = {{386, 9, 35, 29}, {393, 14}};
constexpr Button kComBoth = {{262, 44, 33, 48}, {269, 49}};
constexpr Button kCom1Mic = {{120, 44, 36, 49}, {129, 49}};
constexpr Button kCom2Mic = {{162, 44, 36, 49}, {170, 49}};
constexpr Button kSpkr = {{303, 44, 51, 20}, {306, 50}};
constexpr Button kIcsPilot = {{368, 44, 51, 20}, {370, 50}};
constexpr Button kPa = {{303, 74, 51, 20}, {307, 80}};
constexpr Button kIcsCrew = {{368, 74, 51, 20}, {370, 80}};

}  // namespace gma340
