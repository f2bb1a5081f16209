/*
 * Pure readers of a gauge's element records. DrawingOrder collects elements through
 * WalkDrawingOrder and rejects loops, oversized trees and unknown kinds. FailureAction picks the
 * strongest action among the failure records that hold. IconFrame maps a value to a frame index.
 * NeedleAngle first writes each table point's angle, then interpolates one for the value. No state
 * is kept between calls, but NeedleAngle writes into the table it is given.
 */
#include "emulator/panel/elements.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace talvor {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::vector<ELEMENT_HEADER*> DrawingOrder(ELEMENT_HEADER* root, const std::string& gauge_name) {
  std::vector<ELEMENT_HEADER*> order;
  if (root == nullptr) throw std::runtime_error("gauge '" + gauge_name + "' has no root element");
  std::unordered_set<const ELEMENT_HEADER*> seen;
  ElementStack stack;
  WalkDrawingOrder(root, stack, [&](ELEMENT_HEADER* e) {
    // Checked before the push, so the error fires on the element past the limit: with 4096
    // allowed, the 4097th visit throws.
    if (order.size() >= kMaxElements) {
      throw std::runtime_error("gauge '" + gauge_name + "' has more than " + std::to_string(kMaxElements) +
                               " elements");
    }
    // A next-element list that leads back to an earlier element is caught here; without this check
    // the walk would never end.
    if (!seen.insert(e).second) {
      throw std::runtime_error("gauge '" + gauge_name + "': element " + std::to_string(order.size() + 1) +
                               " in drawing order was already drawn (the element lists form a loop)");
    }
    // Only kinds numbered up to kElementSlider are accepted.
    if (e->kind > kElementSlider) {
      throw std::runtime_error("gauge '" + gauge_name + "': element " + std::to_string(order.size() + 1) +
                               " has unknown kind " + std::to_string(e->kind));
    }
    order.push_back(e);
    return true;
  });
  return order;
}

uint32_t FailureAction(const FAILURE_RECORD* list, const std::function<bool(uint32_t)>& holds) {
  uint32_t action = kFailActionNone;
  if (list == nullptr) return action;
  // The list ends at a zero key or after kMaxFailureRecords entries, whichever comes first.
  for (size_t i = 0; i < kMaxFailureRecords && list[i].key != 0; ++i) {
    if (!holds(list[i].key)) continue;
    // Hide returns at once since nothing outranks it; zero is only remembered, because a later
    // record may still hide.
    if (list[i].action == kFailActionHide) return kFailActionHide;
    if (list[i].action == kFailActionZero) action = kFailActionZero;
  }
  return action;
}

std::optional<int> IconFrame(double value, uint32_t frame_count) {
  if (!std::isfinite(value)) return std::nullopt;
  const double frame = std::floor(value);
  // The cap keeps the cast to int defined when frame_count exceeds INT_MAX. With frame_count 4, a
  // value of 3.7 gives frame 3, while 4.0 and -0.5 give nothing.
  const double limit = std::fmin(static_cast<double>(frame_count),
                                 static_cast<double>(std::numeric_limits<int>::max()));
  if (frame < 0.0 || frame >= limit) return std::nullopt;
  return static_cast<int>(frame);
}

double NeedleAngle(NONLINEARITY* table, uint32_t table_size, PIXPOINT position, double value) {
  if (table == nullptr || table_size == 0) return 0.0;
  // Only the first kMaxNeedlePoints points are read or written.
  const uint32_t n = table_size < kMaxNeedlePoints ? table_size : kMaxNeedlePoints;
  double previous = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    double a = std::atan2(static_cast<double>(table[i].point.y) - position.y,
                          static_cast<double>(table[i].point.x) - position.x);
    if (i > 0) {
      // The short way from the previous point: a step within (-pi, pi].
      double step = std::remainder(a - previous, 2.0 * kPi);
      // remainder can return exactly -pi for a half turn; that is flipped to pi. With previous 3.0
      // and a -3.0, the step is about 0.283, so a becomes about 3.283 instead of jumping back
      // around the circle.
      if (step == -kPi) step = kPi;
      a = previous + step;
    }
    table[i].angle = a;
    previous = a;
  }
  if (n == 1) return table[0].angle;

  if (std::isnan(value)) value = table[0].value;
  // Clamp to the table's range, whichever way its values run.
  const double first = table[0].value;
  const double last = table[n - 1].value;
  const double lo = std::fmin(first, last);
  const double hi = std::fmax(first, last);
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const double v0 = table[i].value;
    const double v1 = table[i + 1].value;
    // A segment is taken when the value lies between its ends in either order, so tables whose
    // values fall work too; the first match wins. With values 0 and 100 and angles 0 and 1.5, a
    // value of 25 gives t 0.25 and angle 0.375.
    if (!(std::fmin(v0, v1) <= value && value <= std::fmax(v0, v1))) continue;
    // Equal ends would divide by zero, so the segment's first angle is used.
    if (v1 == v0) return table[i].angle;
    const double t = (value - v0) / (v1 - v0);
    return table[i].angle + t * (table[i + 1].angle - table[i].angle);
  }
  // Reached only when no segment's range held the value.
  return value == last ? table[n - 1].angle : table[0].angle;
}

}  // namespace talvor
