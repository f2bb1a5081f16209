// The preselector's face: the bitmaps its elements draw and where, and its
// buttons, shared by the gauge's records and its artwork.
#pragma once

#include "gauges/layout.h"

namespace preselector {

constexpr gauge::Bitmap kFace = {0x1200, 1, 249, 116};

// The display test's pattern, laid over the window.
constexpr gauge::Spot kPattern = {{0x1202, 1, 145, 35}, {51, 31}};

// The annunciators: frame 0 plain, frame 1 the word.
constexpr gauge::Spot kEnt = {{0x1210, 2, 20, 8}, {52, 31}};
constexpr gauge::Spot kAltMode = {{0x1220, 2, 20, 8}, {51, 58}};
constexpr gauge::Spot kBaroMode = {{0x1230, 2, 29, 8}, {167, 58}};
constexpr gauge::Spot kVsMode = {{0x1240, 2, 14, 8}, {147, 58}};
constexpr gauge::Spot kAlr = {{0x1290, 2, 21, 8}, {100, 58}};
constexpr gauge::Spot kDh = {{0x12a0, 2, 14, 8}, {128, 58}};
// HG (frame 0, 14 wide) or MB (frame 1, kUnitMbWidth wide).
constexpr gauge::Spot kUnit = {{0x1280, 2, 14, 8}, {52, 45}};
constexpr int32_t kUnitMbWidth = 15;

// The figures: the left display's two digits, point and digit, and the right
// display's sign and two digits.
constexpr gauge::Bitmap kDigits = {0x1250, 10, 13, 22};
constexpr gauge::Spot kLeft1 = {kDigits, {75, 32}};
constexpr gauge::Spot kLeft2 = {kDigits, {94, 32}};
constexpr gauge::Spot kPoint = {{0x1260, 1, 3, 6}, {115, 48}};
constexpr gauge::Spot kLeft3 = {kDigits, {125, 32}};
constexpr gauge::Spot kVsSign = {{0x1270, 3, 13, 22}, {149, 32}};
constexpr gauge::Spot kVsThousands = {kDigits, {163, 32}};
constexpr gauge::Spot kVsHundreds = {kDigits, {181, 32}};

// The buttons' mouse areas, drawn where they are clicked.
constexpr PIXBOX kDtaButton = {7, 33, 31, 16};
constexpr PIXBOX kBarButton = {7, 62, 31, 16};
constexpr PIXBOX kAltButton = {34, 92, 24, 12};
constexpr PIXBOX kAlrButton = {68, 92, 24, 12};
constexpr PIXBOX kDhButton = {104, 92, 24, 12};
constexpr PIXBOX kVsButton = {147, 92, 24, 12};

// The knob: its picture's centre and radius, and the halves a click turns it
// down (left) or up (right) with.
constexpr PIXPOINT kKnobCentre = {228, 53};
constexpr int32_t kKnobRadius = 18;
constexpr PIXBOX kKnobDown = {209, 47, 12, 12};
constexpr PIXBOX kKnobUp = {235, 47, 12, 12};

}  // namespace preselector
