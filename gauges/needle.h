// A needle's table from its dial's scale: what every needle gauge hands the
// host, whose angles the host fills in when it first draws the needle.
#pragma once

#include <array>
#include <cstddef>

#include "gauges/layout.h"
#include "host/records.h"

namespace gauge {

// The table is writable (the host writes each angle), so a gauge keeps it in a
// variable of its own: `auto MyNeedleTable = gauge::NeedleTable(my::kScale);`.
template <size_t N>
constexpr std::array<NONLINEARITY, N> NeedleTable(const ScaleSpot (&scale)[N]) {
  std::array<NONLINEARITY, N> table = {};
  for (size_t i = 0; i < N; ++i) table[i] = {scale[i].at, scale[i].value, 0.0};
  return table;
}

}  // namespace gauge
