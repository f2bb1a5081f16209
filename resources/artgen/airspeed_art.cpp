// Airspeed artwork: the 306 x 306 dial (8-bit palette) and the 150 x 20 needle.
// The scale is laid out from the needle's own non-linear table, so every tick
// and number sits where the host turns the needle for that speed.
#include <cmath>
#include <string>

#include "gauges/airspeed/airspeed_layout.h"
#include "resources/artgen/art.h"
#include "resources/artgen/dial.h"

namespace art {

namespace {

constexpr double kCx = airspeed::kNeedle.at.x;
constexpr double kCy = airspeed::kNeedle.at.y;

// The scale as the needle's table lays it out.
const Dial& Scale() {
  static const Dial dial(airspeed::kNeedle.at, airspeed::kScale);
  return dial;
}

void DrawDial(cairo_t* cr) {
  const Rgb plate{38, 38, 42};
  const Rgb bezel{70, 70, 76};
  const Rgb face{12, 12, 14};  // near-black: pure black is transparent under the face's flags
  const Rgb white{240, 240, 240};
  const Rgb green{20, 170, 60};
  const Rgb yellow{235, 200, 30};
  const Rgb red{220, 30, 30};

  FillRect(cr, 0, 0, 306, 306, plate);
  Screw(cr, 17, 17, 9);
  Screw(cr, 289, 17, 9);
  Screw(cr, 17, 289, 9);
  Screw(cr, 289, 289, 9);

  SetColor(cr, bezel);
  cairo_arc(cr, kCx, kCy, 151, 0, 2 * M_PI);
  cairo_fill(cr);
  SetColor(cr, face);
  cairo_arc(cr, kCx, kCy, 144, 0, 2 * M_PI);
  cairo_fill(cr);

  // Arcs at the rim: the white one inside the green at the low end.
  const Dial& scale = Scale();
  scale.Band(cr, 40, 100, 124, 129, white);
  scale.Band(cr, 55, 160, 130, 138, green);
  scale.Band(cr, 160, 200, 130, 138, yellow);

  for (int knots = 40; knots <= 200; knots += 5) {
    const double a = scale.Angle(knots);
    if (knots % 20 == 0) {
      scale.Radial(cr, a, 110, 138, 3.0, white);
    } else if (knots % 10 == 0) {
      scale.Radial(cr, a, 118, 138, 2.0, white);
    } else {
      scale.Radial(cr, a, 126, 138, 1.5, white);
    }
  }
  scale.Radial(cr, scale.Angle(200), 106, 141, 4.0, red);

  for (int knots = 40; knots <= 200; knots += 20) scale.Label(cr, std::to_string(knots), knots, 92, 17, white);

  TextCentered(cr, "AIRSPEED", kCx, 108, 15, white);
  TextCentered(cr, "KNOTS", kCx, 200, 12, white, false);
}

// Pointing right, about its pivot, on pure black (transparent under 0x1).
void DrawNeedle(cairo_t* cr) {
  const double px = airspeed::kNeedlePivot.x, py = airspeed::kNeedlePivot.y;
  const Rgb grey{150, 150, 154};
  const Rgb dark_grey{90, 90, 94};
  const Rgb white{245, 245, 245};

  // Counterweight: a grey bar from the hub to the tail disc.
  FillRect(cr, 9, py - 2, px - 9, 4, grey);
  SetColor(cr, grey);
  cairo_arc(cr, 9, py, 6.5, 0, 2 * M_PI);
  cairo_fill(cr);

  SetColor(cr, white);
  cairo_move_to(cr, px, py - 3.5);
  cairo_line_to(cr, 128, 7.8);
  cairo_line_to(cr, 148, 10);
  cairo_line_to(cr, 128, 12.2);
  cairo_line_to(cr, px, py + 3.5);
  cairo_close_path(cr);
  cairo_fill(cr);

  SetColor(cr, grey);
  cairo_arc(cr, px, py, 8.5, 0, 2 * M_PI);
  cairo_fill(cr);
  SetColor(cr, dark_grey);
  cairo_arc(cr, px, py, 3, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

void DrawAirspeedArt(Book& book) {
  book.Draw(airspeed::kFace.id, airspeed::kFace.w, airspeed::kFace.h, Depth::kPalette8, {0, 0, 0}, DrawDial);
  book.Draw(airspeed::kNeedle.bitmap.id, airspeed::kNeedle.bitmap.w, airspeed::kNeedle.bitmap.h, Depth::kRgb24, {0, 0, 0}, DrawNeedle);
}

}  // namespace art
