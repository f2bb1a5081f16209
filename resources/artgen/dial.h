// A round dial's scale as a needle gauge's artwork draws it: the directions
// the host turns the needle to for each value (from the needle's own table),
// and the ticks, bands and numbers laid out along them.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "gauges/layout.h"
#include "resources/artgen/bmp_writer.h"

namespace art {

class Dial {
 public:
  // The needle's pivot on the face, and its table's spots in table order.
  template <size_t N>
  Dial(PIXPOINT pivot, const gauge::ScaleSpot (&scale)[N]) : Dial(pivot, scale, N) {}
  Dial(PIXPOINT pivot, const gauge::ScaleSpot* scale, size_t count);

  // The needle's direction at a value (radians, screen coordinates, clockwise
  // from +x): each spot's direction from the pivot, consecutive spots turning
  // the short way, interpolated linearly by value as the host does; values
  // beyond the table stay at its ends.
  double Angle(double value) const;

  // A stroke along the direction `angle`, from radius r0 to r1.
  void Radial(cairo_t* cr, double angle, double r0, double r1, double width, Rgb c) const;
  // A band between radii r0 and r1 from one value to another.
  void Band(cairo_t* cr, double from, double to, double r0, double r1, Rgb c) const;
  // Text centred at radius r in the direction of a value.
  void Label(cairo_t* cr, const std::string& text, double value, double r, double size, Rgb c,
             bool bold = true) const;

  double cx() const { return cx_; }
  double cy() const { return cy_; }

 private:
  double cx_;
  double cy_;
  std::vector<double> values_;
  std::vector<double> angles_;
};

}  // namespace art
