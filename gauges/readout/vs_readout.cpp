#include "gauges/readout/vs_readout.h"

#include <cmath>

#include "host/convert.h"

namespace readout {

namespace {
constexpr double kHidden = -1.0;
// The two digits hold at most 99 hundreds: larger references peg the readout
// at 9900 rather than show digits that no frame holds.
constexpr float kMaxThousands = 10.0f;
constexpr float kMaxHundreds = 100.0f;
constexpr double kPegged = 9.0;
}  // namespace

double VsSign(double fpm) {
  if (fpm != fpm) return kHidden;
  if (fpm <= -100.0) return 2.0;
  const float f = host::ToFloat(fpm);
  if (f > -100.0f && f < 100.0f) return 0.0;
  if (f >= 100.0f) return 1.0;
  // Only a hair above -100 that rounds to -100 as a float lands here: the
  // negative value hides the sign.
  return f;
}

double VsThousands(double fpm) {
  float t = host::ToFloat(fpm / 1000.0);
  if (t != t) return kHidden;
  if (t < 0.0f) t = -t;
  if (t < 1.0f) return kHidden;
  if (t >= kMaxThousands) return kPegged;
  return t;
}

double VsHundreds(double fpm) {
  float h = host::ToFloat(fpm / 100.0);
  if (h != h) return kHidden;
  if (h < 0.0f) h = -h;
  if (h >= kMaxHundreds) return kPegged;
  // The remainder by 10, exact in float: its whole part is the last digit of
  // the whole hundreds (950 ft/min shows 9, 12300 is pegged above).
  return std::fmod(h, 10.0f);
}

}  // namespace readout
