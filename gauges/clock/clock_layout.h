// The Davtron 803's face: the bitmaps its elements draw and where, and its
// buttons, shared by the gauge's records and its artwork.
#pragma once

#include "gauges/layout.h"

namespace davtron {

constexpr gauge::Bitmap kFace = {0x1500, 1, 205, 205};

// Every window cell is one size: digits, the point, the colon, the unit letters.
constexpr gauge::Bitmap kDigits = {0x1550, 10, 17, 30};
constexpr gauge::Bitmap kPointCell = {0x1560, 1, 17, 30};
constexpr gauge::Bitmap kColonCell = {0x1570, 1, 17, 30};
constexpr gauge::Bitmap kUnitCells = {0x1580, 3, 17, 30};  // E (volts), F, C

// Upper window, cells at y 52: digit, digit, point, digit, unit letter.
constexpr gauge::Spot kUpper1 = {kDigits, {49, 52}};
constexpr gauge::Spot kUpper2 = {kDigits, {72, 52}};
constexpr gauge::Spot kPoint = {kPointCell, {92, 52}};
constexpr gauge::Spot kUpper3 = {kDigits, {112, 52}};
constexpr gauge::Spot kUpperUnit = {kUnitCells, {136, 52}};

// Lower window, cells at y 100: the mode annunciator (UT, LT, FT, ET), two
// digits, the colon, two digits.
constexpr gauge::Spot kLowerMode = {{0x1510, 4, 43, 34}, {22, 100}};
constexpr gauge::Spot kLower1 = {kDigits, {73, 100}};
constexpr gauge::Spot kLower2 = {kDigits, {95, 100}};
constexpr gauge::Spot kColon = {kColonCell, {116, 100}};
constexpr gauge::Spot kLower3 = {kDigits, {138, 100}};
constexpr gauge::Spot kLower4 = {kDigits, {160, 100}};

// The buttons' mouse areas.
constexpr PIXBOX kOatVoltsButton = {87, 5, 35, 28};
constexpr PIXBOX kSelectButton = {47, 159, 41, 38};
constexpr PIXBOX kControlButton = {120, 159, 41, 38};

}  // namespace davtron
