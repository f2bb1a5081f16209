// S_TEC55's artwork: the face, the display-test pattern, the annunciator
// frames and the readout's seven-segment figures. Annunciators and figures
// are drawn at the places the gauge's elements put them, so the pattern's
// legends and the lit frames line up pixel for pixel.
#include <cmath>
#include <string>

#include "gauges/autopilot/stec55_layout.h"
#include "resources/artgen/art.h"

namespace art {
namespace {

constexpr Rgb kLcdGreen{218, 234, 136};
// Near-black rather than pure black.
constexpr Rgb kLegend{5, 5, 5};
constexpr Rgb kBezel{22, 24, 23};
constexpr Rgb kPlateTop{74, 76, 80};
constexpr Rgb kPlateBottom{46, 48, 51};
constexpr Rgb kPlateText{232, 232, 228};

// The display window and the test pattern's place on the face.
constexpr int kWindowX = stec55::kWindow.x, kWindowY = stec55::kWindow.y;
constexpr int kWindowW = stec55::kWindow.w, kWindowH = stec55::kWindow.h;
constexpr int kPatternX = stec55::kPattern.at.x, kPatternY = stec55::kPattern.at.y;
constexpr int kPatternW = stec55::kPattern.bitmap.w, kPatternH = stec55::kPattern.bitmap.h;

// The font of the display's legends.
constexpr double kLegendSize = 10.5;

// kLine centres the legend on one line; kStepped sets one letter per step, moving down and right.
enum class Layout { kLine, kStepped };

// One annunciator legend in face coordinates, drawn both as its lit frame and inside the test
// pattern.
struct Annunciator {
  uint32_t id;      // frame 0; frame 1 is id + 1
  int x, y, w, h;   // where the gauge's element puts it
  const char* text;
  Layout layout;
  double size;
};

// Takes the bitmap id, size and position from the gauge's spot, so the art follows the gauge's
// layout.
constexpr Annunciator Lit(const gauge::Spot& s, const char* text, Layout layout, double size) {
  return {s.bitmap.id, s.at.x, s.at.y, s.bitmap.w, s.bitmap.h, text, layout, size};
}

// Each entry yields frames id and id + 1 in DrawAutopilotArt and is also drawn into the test
// pattern.
const Annunciator kAnnunciators[] = {
    Lit(stec55::kHdg, "HDG", Layout::kLine, kLegendSize),
    Lit(stec55::kRdy, "RDY", Layout::kStepped, 7.5),
    Lit(stec55::kNav, "NAV", Layout::kLine, kLegendSize),
    Lit(stec55::kApr, "APR", Layout::kLine, kLegendSize),
    Lit(stec55::kAlt, "ALT", Layout::kLine, kLegendSize),
    Lit(stec55::kGs, "GS", Layout::kLine, kLegendSize),
    Lit(stec55::kVs, "VS", Layout::kLine, kLegendSize),
    Lit(stec55::kRev, "REV", Layout::kLine, kLegendSize),
    Lit(stec55::kGpss, "GPSS", Layout::kStepped, 6.5),
};

// Legends that only the test pattern lights: the gauge has no element for them.
const Annunciator kPatternOnly[] = {
    {0, 131, 32, 22, 13, "CWS", Layout::kLine, 7.5},
    {0, 189, 28, 13, 21, "FAIL", Layout::kStepped, 6.5},
    {0, 259, 32, 36, 13, "TRIM", Layout::kLine, 9.0},
};

// The readout: sign, thousands and hundreds figures, 11 x 18 each.
constexpr int kFigureW = stec55::kDigits.w, kFigureH = stec55::kDigits.h;
constexpr int kSignX = stec55::kSign.at.x, kThousandsX = stec55::kThousands.at.x;
constexpr int kHundredsX = stec55::kHundreds.at.x, kFigureY = stec55::kSign.at.y;
// Sign and digit frames are drawn by the same code at kFigureW x kFigureH, so both bitmaps must
// share that size.
static_assert(stec55::kSigns.w == kFigureW && stec55::kSigns.h == kFigureH, "sign and digits share their cell");
// TestPattern draws all three figures at kFigureY, so the three must share that row.
static_assert(stec55::kThousands.at.y == kFigureY && stec55::kHundreds.at.y == kFigureY, "one row of figures");

// One legend inside its box at (0, 0): centred on a line, or its letters
// stepped downward from the top left to the bottom right.
void Legend(cairo_t* cr, const Annunciator& a) {
  const std::string text = a.text;
  if (a.layout == Layout::kLine) {
    TextCentered(cr, text, a.w / 2.0, a.h / 2.0, a.size, kLegend);
    return;
  }
  // An empty text draws nothing in the stepped layout: the loop never runs.
  const int n = static_cast<int>(text.size());
  // For FAIL (13 x 21, four letters) cell_w = 2.6 and cell_h = 5.25, so the letter centres run
  // from (2.6, 2.625) to (10.4, 18.375).
  const double cell_w = a.w / (n + 1.0);  // neighbours overlap by half a cell
  const double cell_h = a.h / static_cast<double>(n);
  for (int i = 0; i < n; ++i) {
    TextCentered(cr, text.substr(i, 1), cell_w * (i + 1), cell_h * (i + 0.5), a.size, kLegend);
  }
}

// A segment-shaped figure: each bar with bevelled ends, as on the display.
void Figure(cairo_t* cr, double x, double y, unsigned segments) {
  // The 11 x 18 cell keeps a 1 px margin, leaving a 9 x 16 figure with bars 2 thick.
  const double w = kFigureW - 2.0, h = kFigureH - 2.0, t = 2.0;
  x += 1.0;
  y += 1.0;
  const double mid = y + h / 2;
  // Adds one hexagonal bar to the current path, its ends bevelled by t/2; nothing is filled until
  // every bar is added.
  auto bar = [&](double x0, double y0, double len, bool horizontal) {
    const double e = t / 2;
    if (horizontal) {
      cairo_move_to(cr, x0, y0 + e);
      cairo_line_to(cr, x0 + e, y0);
      cairo_line_to(cr, x0 + len - e, y0);
      cairo_line_to(cr, x0 + len, y0 + e);
      cairo_line_to(cr, x0 + len - e, y0 + t);
      cairo_line_to(cr, x0 + e, y0 + t);
    } else {
      cairo_move_to(cr, x0 + e, y0);
      cairo_line_to(cr, x0 + t, y0 + e);
      cairo_line_to(cr, x0 + t, y0 + len - e);
      cairo_line_to(cr, x0 + e, y0 + len);
      cairo_line_to(cr, x0, y0 + len - e);
      cairo_line_to(cr, x0, y0 + e);
    }
    cairo_close_path(cr);
  };
  // The gap keeps bars from touching: in a 16-high figure each vertical is 16 / 2 - 0.4 = 7.6
  // long.
  const double gap = 0.4;
  const double vlen = h / 2 - gap;
  // Bits follow the same order as DigitSegments, so its results can be passed straight in.
  if (segments & 0x01) bar(x + gap, y, w - 2 * gap, true);               // a
  if (segments & 0x02) bar(x + w - t, y + gap, vlen, false);             // b
  if (segments & 0x04) bar(x + w - t, mid + gap, vlen, false);           // c
  if (segments & 0x08) bar(x + gap, y + h - t, w - 2 * gap, true);       // d
  if (segments & 0x10) bar(x, mid + gap, vlen, false);                   // e
  if (segments & 0x20) bar(x, y + gap, vlen, false);                     // f
  if (segments & 0x40) bar(x + gap, mid - t / 2, w - 2 * gap, true);     // g
  // One fill paints every bar added above in the legend colour.
  SetColor(cr, kLegend);
  cairo_fill(cr);
}

// Sign figures: 0 blank, 1 plus, 2 minus.
void Sign(cairo_t* cr, double x, double y, int sign) {
  // Sign 0 leaves the cell as its background.
  if (sign == 0) return;
  const double cx = x + kFigureW / 2.0, cy = y + kFigureH / 2.0, t = 2.0, arm = 4.0;
  // The bar is 8 x 2 and centred in the cell; any value other than 0 and 1 draws only this minus.
  FillRect(cr, cx - arm, cy - t / 2, 2 * arm, t, kLegend);
  if (sign == 1) FillRect(cr, cx - t / 2, cy - arm, t, 2 * arm, kLegend);
}

void Triangle(cairo_t* cr, double cx, double cy, double half, bool up) {
  // The apex lies half above or below cy and the base half the other way, so the triangle is 2 *
  // half wide and 2 * half high.
  const double dy = up ? -half : half;
  cairo_move_to(cr, cx, cy + dy);
  cairo_line_to(cr, cx + half, cy - dy);
  cairo_line_to(cr, cx - half, cy - dy);
  cairo_close_path(cr);
  SetColor(cr, kLegend);
  cairo_fill(cr);
}

void Gradient(cairo_t* cr, double x, double y, double w, double h, Rgb top, Rgb bottom) {
  // The gradient runs vertically from y to y + h, whatever x and w are.
  cairo_pattern_t* pat = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(pat, 0, top.r / 255.0, top.g / 255.0, top.b / 255.0);
  cairo_pattern_add_color_stop_rgb(pat, 1, bottom.r / 255.0, bottom.g / 255.0, bottom.b / 255.0);
  cairo_set_source(cr, pat);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
}

// A push button filling its mouse area.
void Button(cairo_t* cr, const PIXBOX& area, const char* legend) {
  const double x = area.x, y = area.y, w = area.w, h = area.h;
  // The shadow sits 1 px lower than the body and the body is 1 px shorter, which leaves a dark
  // strip along the bottom edge.
  RoundedRect(cr, x + 0.5, y + 1.5, w - 1, h - 1, 3.5);  // shadow
  SetColor(cr, {24, 25, 27});
  cairo_fill(cr);
  RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 2, 3.5);
  cairo_pattern_t* pat = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(pat, 0, 0.30, 0.31, 0.33);
  cairo_pattern_add_color_stop_rgb(pat, 1, 0.13, 0.135, 0.145);
  cairo_set_source(cr, pat);
  // Preserving the path lets the same outline be stroked after the fill.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(pat);
  SetColor(cr, {96, 98, 102});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  TextCentered(cr, legend, x + w / 2, y + h / 2 - 0.5, 10.0, kPlateText);
}

// The vertical-speed knob, centred in its mouse area.
void Knob(cairo_t* cr) {
  constexpr PIXBOX area = stec55::kVsKnob;
  // The knob is centred in its mouse area with a radius of 21.
  const double cx = area.x + area.w / 2.0, cy = area.y + area.h / 2.0, r = 21;
  cairo_arc(cr, cx + 1, cy + 2, r, 0, 2 * M_PI);  // shadow
  SetColor(cr, {26, 27, 29});
  cairo_fill(cr);
  cairo_pattern_t* pat = cairo_pattern_create_radial(cx - 6, cy - 8, 2, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(pat, 0, 0.36, 0.37, 0.39);
  cairo_pattern_add_color_stop_rgb(pat, 1, 0.10, 0.105, 0.11);
  cairo_set_source(cr, pat);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
  // Knurled rim.
  SetColor(cr, {120, 122, 126});
  cairo_set_line_width(cr, 1.0);
  // Forty ticks, 9 degrees apart, from r - 3.5 to r - 0.5, stroked together once.
  for (int i = 0; i < 40; ++i) {
    const double a = i * 2 * M_PI / 40;
    cairo_move_to(cr, cx + (r - 3.5) * std::cos(a), cy + (r - 3.5) * std::sin(a));
    cairo_line_to(cr, cx + (r - 0.5) * std::cos(a), cy + (r - 0.5) * std::sin(a));
  }
  cairo_stroke(cr);
  // Cap.
  cairo_arc(cr, cx, cy, r - 6, 0, 2 * M_PI);
  // The cap's gradient spans the full knob height, so the cap, with radius r - 6, shows only its
  // middle.
  cairo_pattern_t* cap = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
  cairo_pattern_add_color_stop_rgb(cap, 0, 0.32, 0.33, 0.35);
  cairo_pattern_add_color_stop_rgb(cap, 1, 0.14, 0.145, 0.155);
  cairo_set_source(cr, cap);
  cairo_fill(cr);
  cairo_pattern_destroy(cap);
  // Halves: turning left decreases, right increases.
  SetColor(cr, {200, 200, 196});
  // Two triangles point outward, left and right of the centre, and are filled together.
  cairo_move_to(cr, cx - 9, cy);
  cairo_line_to(cr, cx - 4, cy - 3.5);
  cairo_line_to(cr, cx - 4, cy + 3.5);
  cairo_close_path(cr);
  cairo_move_to(cr, cx + 9, cy);
  cairo_line_to(cr, cx + 4, cy - 3.5);
  cairo_line_to(cr, cx + 4, cy + 3.5);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Face(cairo_t* cr) {
  // The plate covers the whole 498 x 119 face.
  Gradient(cr, 0, 0, 498, 119, kPlateTop, kPlateBottom);
  // Bevelled edge of the plate.
  cairo_set_line_width(cr, 1.0);
  // A light top and left edge and a dark right and bottom edge give the bevel; the half-pixel
  // coordinates put each 1 px line on a single pixel row or column.
  SetColor(cr, {110, 112, 116});
  cairo_move_to(cr, 0.5, 118);
  cairo_line_to(cr, 0.5, 0.5);
  cairo_line_to(cr, 497, 0.5);
  cairo_stroke(cr);
  SetColor(cr, {28, 29, 31});
  cairo_move_to(cr, 497.5, 1);
  cairo_line_to(cr, 497.5, 118.5);
  cairo_line_to(cr, 1, 118.5);
  cairo_stroke(cr);

  Screw(cr, 9, 9, 4);
  Screw(cr, 489, 9, 4);
  Screw(cr, 9, 110, 4);
  Screw(cr, 489, 110, 4);

  TextAt(cr, "S-TEC", 32, 19, 15, kPlateText);
  // Sets up the same font and size TextAt uses, so the measured width matches the text drawn next.
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 10.5);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, "FIFTY FIVE X", &ext);
  // Right-aligns the ink: x = 471 - width - x_bearing puts its right edge at 471.
  TextAt(cr, "FIFTY FIVE X", 471 - ext.width - ext.x_bearing, 18, 10.5, kPlateText);

  // Window: a dark bezel whose innermost ring is the test pattern's border.
  RoundedRect(cr, kPatternX - 3, kPatternY - 3, kPatternW + 6, kPatternH + 6, 3);
  // The dark ring reaches 3 px beyond the pattern on every side.
  SetColor(cr, {36, 38, 40});
  cairo_fill(cr);
  // Matches TestPattern's 1 px border, so the pattern's frame blends into the face.
  FillRect(cr, kPatternX, kPatternY, kPatternW, kPatternH, kBezel);
  FillRect(cr, kWindowX, kWindowY, kWindowW, kWindowH, kLcdGreen);

  Button(cr, stec55::kHdgButton, "HDG");
  Button(cr, stec55::kNavButton, "NAV");
  Button(cr, stec55::kAprButton, "APR");
  Button(cr, stec55::kRevButton, "REV");
  Button(cr, stec55::kAltButton, "ALT");
  Button(cr, stec55::kVsButton, "VS");

  TextCentered(cr, "VS x 100", 451, 61, 8.5, kPlateText);
  Knob(cr);
  TextCentered(cr, "DECR", 416, 90, 6.5, kPlateText);
  TextCentered(cr, "INCR", 486, 90, 6.5, kPlateText);
}

// Every lit legend, seen from the pattern's top-left corner.
void TestPattern(cairo_t* cr) {
  FillRect(cr, 0, 0, kPatternW, kPatternH, kBezel);
  FillRect(cr, 1, 1, kPatternW - 2, kPatternH - 2, kLcdGreen);
  // Shifts the origin so annunciators given in face coordinates land inside the pattern bitmap.
  cairo_translate(cr, -kPatternX, -kPatternY);
  auto place = [&](const Annunciator& a) {
    // Save and restore keep each annunciator's shift from adding to the next one's.
    cairo_save(cr);
    cairo_translate(cr, a.x, a.y);
    Legend(cr, a);
    cairo_restore(cr);
  };
  for (const Annunciator& a : kAnnunciators) place(a);
  for (const Annunciator& a : kPatternOnly) place(a);
  // TRIM's up and down triangles, right of its legend.
  Triangle(cr, 302, 38.5, 3.5, true);
  Triangle(cr, 312, 38.5, 3.5, false);
  // Draws a plus, then figures 1 and 8, into the readout's cells.
  Sign(cr, kSignX, kFigureY, 1);
  Figure(cr, kThousandsX, kFigureY, DigitSegments(1));
  Figure(cr, kHundredsX, kFigureY, DigitSegments(8));
}

}  // namespace

void DrawAutopilotArt(Book& book) {
  // The face's background is the plate's bottom colour.
  book.Draw(stec55::kFace.id, stec55::kFace.w, stec55::kFace.h, Depth::kRgb24, kPlateBottom, Face);
  book.Draw(stec55::kPattern.bitmap.id, kPatternW, kPatternH, Depth::kRgb24, kLcdGreen, TestPattern);
  for (const Annunciator& a : kAnnunciators) {
    // Frame 0 is the unlit state, plain display green; frame 1 has the legend, drawn at the
    // bitmap's origin.
    book.Draw(a.id, a.w, a.h, Depth::kRgb24, kLcdGreen, [](cairo_t*) {});
    book.Draw(a.id + 1, a.w, a.h, Depth::kRgb24, kLcdGreen, [&a](cairo_t* cr) { Legend(cr, a); });
  }
  // DigitSegments throws for digits over 9, so this needs kDigits.frames to be 10 or fewer.
  for (int digit = 0; digit < static_cast<int>(stec55::kDigits.frames); ++digit) {
    book.Draw(stec55::kDigits.id + digit, kFigureW, kFigureH, Depth::kRgb24, kLcdGreen,
              [digit](cairo_t* cr) { Figure(cr, 0, 0, DigitSegments(digit)); });
  }
  // Frames 0, 1 and 2 are blank, plus and minus; any later frame would draw another minus.
  for (int sign = 0; sign < static_cast<int>(stec55::kSigns.frames); ++sign) {
    book.Draw(stec55::kSigns.id + sign, kFigureW, kFigureH, Depth::kRgb24, kLcdGreen,
              [sign](cairo_t* cr) { Sign(cr, 0, 0, sign); });
  }
}

}  // namespace art
