/*
 * Turns a needle's table of scale spots into directions around its pivot, then strokes ticks, arcs
 * and text along them. The constructor fixes each spot's angle once; Angle maps any value onto
 * those angles, and Band and Label place their drawing through it, while Radial takes a raw angle.
 */
#include "resources/artgen/dial.h"

#include <cmath>
#include <stdexcept>

#include "resources/artgen/art.h"

namespace art {

Dial::Dial(PIXPOINT pivot, const gauge::ScaleSpot* scale, size_t count) : cx_(pivot.x), cy_(pivot.y) {
  // Angle reads the first and last spots, so an empty table is refused here.
  if (count == 0) throw std::invalid_argument("a dial needs at least one spot on its scale");
  for (size_t i = 0; i < count; ++i) {
    double angle = std::atan2(scale[i].at.y - cy_, scale[i].at.x - cx_);
    // Unwraps across the ±π seam: after 3.0, atan2's -3.0 differs by -6.0, so it becomes 3.28.
    if (i > 0) {
      while (angle - angles_.back() > M_PI) angle -= 2 * M_PI;
      while (angle - angles_.back() < -M_PI) angle += 2 * M_PI;
    }
    values_.push_back(scale[i].value);
    angles_.push_back(angle);
  }
}

double Dial::Angle(double value) const {
  if (value <= values_.front()) return angles_.front();
  for (size_t i = 1; i < values_.size(); ++i) {
    if (value <= values_[i]) {
      // Linear between neighbours: spots 0 and 10 at angles 0 and 1 put value 5 at 0.5.
      const double t = (value - values_[i - 1]) / (values_[i] - values_[i - 1]);
      return angles_[i - 1] + t * (angles_[i] - angles_[i - 1]);
    }
  }
  return angles_.back();
}

void Dial::Radial(cairo_t* cr, double angle, double r0, double r1, double width, Rgb c) const {
  SetColor(cr, c);
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_move_to(cr, cx_ + r0 * std::cos(angle), cy_ + r0 * std::sin(angle));
  cairo_line_to(cr, cx_ + r1 * std::cos(angle), cy_ + r1 * std::sin(angle));
  cairo_stroke(cr);
}

void Dial::Band(cairo_t* cr, double from, double to, double r0, double r1, Rgb c) const {
  SetColor(cr, c);
  cairo_set_line_width(cr, r1 - r0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_new_path(cr);
  // cairo_arc runs clockwise from start to end, so a band whose end value lies anticlockwise of
  // its start wraps the long way round.
  cairo_arc(cr, cx_, cy_, (r0 + r1) / 2, Angle(from), Angle(to));
  cairo_stroke(cr);
}

void Dial::Label(cairo_t* cr, const std::string& text, double value, double r, double size, Rgb c,
                 bool bold) const {
  const double a = Angle(value);
  TextCentered(cr, text, cx_ + r * std::cos(a), cy_ + r * std::sin(a), size, c, bold);
}

}  // namespace art
