// S_TEC55's face: the bitmaps its elements draw and where, shared by the
// gauge's records and its artwork.
#pragma once

#include "gauges/layout.h"

namespace stec55 {

constexpr gauge::Bitmap kFace = {0x1100, 1, 498, 119};

// The display window, and the test pattern covering it with a pixel of frame.
constexpr PIXBOX kWindow = {30, 25, 442, 27};  // x 30..471, y 25..51
constexpr gauge::Spot kPattern = {{0x1102, 1, 444, 29}, {29, 24}};

// The annunciators: frame 0 dark, frame 1 lit.
constexpr gauge::Spot kHdg = {{0x1110, 2, 37, 13}, {36, 32}};
constexpr gauge::Spot kRdy = {{0x1120, 2, 15, 22}, {76, 27}};
constexpr gauge::Spot kNav = {{0x1130, 2, 35, 13}, {96, 32}};
constexpr gauge::Spot kApr = {{0x1140, 2, 36, 13}, {153, 32}};
constexpr gauge::Spot kAlt = {{0x1150, 2, 33, 13}, {325, 32}};
constexpr gauge::Spot kGs = {{0x1160, 2, 24, 13}, {366, 32}};
constexpr gauge::Spot kVs = {{0x1170, 2, 23, 13}, {396, 32}};
constexpr gauge::Spot kRev = {{0x1180, 2, 35, 13}, {221, 32}};
constexpr gauge::Spot kGpss = {{0x1190, 2, 13, 21}, {203, 28}};

// The vertical-speed readout: a sign (blank, plus, minus) and two digits.
constexpr gauge::Bitmap kDigits = {0x11a0, 10, 11, 18};
constexpr gauge::Bitmap kSigns = {0x11b0, 3, 11, 18};
constexpr gauge::Spot kSign = {kSigns, {427, 29}};
constexpr gauge::Spot kThousands = {kDigits, {440, 29}};
constexpr gauge::Spot kHundreds = {kDigits, {455, 29}};

// The mouse areas: six push buttons and the knob, drawn where they are clicked.
constexpr PIXBOX kHdgButton = {32, 72, 37, 30};
constexpr PIXBOX kNavButton = {101, 75, 37, 30};
constexpr PIXBOX kAprButton = {165, 75, 37, 30};
constexpr PIXBOX kRevButton = {233, 75, 37, 30};
constexpr PIXBOX kAltButton = {298, 75, 37, 30};
constexpr PIXBOX kVsButton = {365, 75, 37, 30};
constexpr PIXBOX kVsKnob = {426, 67, 50, 46};

}  // namespace stec55
