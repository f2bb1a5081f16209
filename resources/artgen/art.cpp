/*
 * Keeps the book of rendered bitmaps and the cairo drawing helpers that every gauge's art uses. A
 * gauge's art function passes Book::Draw a painter; Draw fills an opaque surface with the
 * background, runs the painter, copies the pixels out as RGB and appends an Entry, so entries
 * follow the order of Draw calls. The helpers draw on the context they are given and leave their
 * colour, font and line width set.
 */
#include "resources/artgen/art.h"

#include <cmath>
#include <stdexcept>

namespace art {

void Book::Draw(uint32_t id, int width, int height, Depth depth, Rgb background,
                const std::function<void(cairo_t*)>& paint) {
  for (const Entry& e : entries_) {
    // Ids must be unique across the whole book, between gauges too; a repeat throws before
    // anything is drawn, and the earlier entry stays.
    if (e.id == id) throw std::logic_error("bitmap drawn twice: " + std::to_string(id));
  }
  // CAIRO_FORMAT_RGB24 has no alpha, so the bitmap is opaque whatever the painter does, and the
  // background fill gives every pixel a starting colour.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  FillRect(cr, 0, 0, width, height, background);
  paint(cr);
  cairo_destroy(cr);
  // Flushing finishes any pending drawing before the raw pixel data is read.
  cairo_surface_flush(surface);
  Image image{width, height, {}};
  image.pixels.reserve(static_cast<size_t>(width) * height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so each row starts at y * stride rather than at y * width * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      // An RGB24 pixel is a native 32-bit word with red in bits 16-23, green in 8-15 and blue in
      // 0-7; the unused top byte is dropped.
      image.pixels.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    }
  }
  cairo_surface_destroy(surface);
  entries_.push_back({id, depth, std::move(image)});
}

void SetColor(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void FillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  SetColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

namespace {
void SelectFont(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}
}  // namespace

void TextCentered(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb c, bool bold) {
  SelectFont(cr, size, bold);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text.c_str(), &ext);
  SetColor(cr, c);
  // Centres the ink box rather than the advance: for ink 40 wide with x_bearing 1 and cx 100, the
  // pen starts at 79 and the ink spans 80 to 120. y_bearing is negative, which puts the baseline
  // below cy.
  cairo_move_to(cr, cx - ext.width / 2 - ext.x_bearing, cy - ext.height / 2 - ext.y_bearing);
  cairo_show_text(cr, text.c_str());
}

void TextAt(cairo_t* cr, const std::string& text, double x, double y, double size, Rgb c, bool bold) {
  SelectFont(cr, size, bold);
  SetColor(cr, c);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

unsigned DigitSegments(int digit) {
  // Indexed by digit, each entry a bit set in SevenSegment's a..g order; digits outside 0..9 throw
  // rather than read past the table.
  static const unsigned kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  if (digit < 0 || digit > 9) throw std::out_of_range("digit");
  return kSegments[digit];
}

void SevenSegment(cairo_t* cr, double x, double y, double w, double h, unsigned segments, Rgb on, Rgb off) {
  // For a 10 x 20 box t = max(1.5, 1.6) = 1.6; boxes under 9.375 on their short side keep the 1.5
  // floor.
  const double t = std::max(1.5, std::min(w, h) * 0.16);  // stroke thickness
  const double mid = y + h / 2;
  struct Seg {
    double x, y, w, h;
  };
  // Verticals fit exactly between the horizontal bars: b ends at mid - t/2, where g begins, and c
  // ends at y + h - t, where d begins.
  const Seg segs[7] = {
      {x + t, y, w - 2 * t, t},                  // a
      {x + w - t, y + t, t, h / 2 - 1.5 * t},    // b
      {x + w - t, mid + t / 2, t, h / 2 - 1.5 * t},  // c
      {x + t, y + h - t, w - 2 * t, t},          // d
      {x, mid + t / 2, t, h / 2 - 1.5 * t},      // e
      {x, y + t, t, h / 2 - 1.5 * t},            // f
      {x + t, mid - t / 2, w - 2 * t, t},        // g
  };
  for (int i = 0; i < 7; ++i) {
    // Unlit segments are painted too, in `off`, so the whole figure's shape shows.
    FillRect(cr, segs[i].x, segs[i].y, segs[i].w, segs[i].h, (segments >> i) & 1 ? on : off);
  }
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // A new sub-path keeps cairo from drawing a line from any current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void Screw(cairo_t* cr, double cx, double cy, double r) {
  // The bright inner circle sits up and left of the centre, so the head looks lit from the top
  // left.
  cairo_pattern_t* pat = cairo_pattern_create_radial(cx - r / 3, cy - r / 3, r / 5, cx, cy, r);
  cairo_pattern_add_color_stop_rgb(pat, 0, 0.75, 0.75, 0.75);
  cairo_pattern_add_color_stop_rgb(pat, 1, 0.30, 0.30, 0.30);
  cairo_set_source(cr, pat);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
  SetColor(cr, {40, 40, 40});
  // At least 1 wide, so small heads still show a slot.
  cairo_set_line_width(cr, std::max(1.0, r / 4));
  cairo_move_to(cr, cx - r * 0.7, cy - r * 0.3);
  cairo_line_to(cr, cx + r * 0.7, cy + r * 0.3);
  cairo_stroke(cr);
}

void DrawAllArt(Book& book) {
// TALVOR_GAUGES expands this once per registered gauge, so the art functions run in registry order
// into the one book.
#define TALVOR_ART_CALL(header, art, about) art(book);
  TALVOR_GAUGES(TALVOR_ART_CALL)
#undef TALVOR_ART_CALL
}

}  // namespace art
