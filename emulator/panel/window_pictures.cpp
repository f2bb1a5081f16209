// Windows and the screen as the simulator shows them: a window's background
// colour, its bitmap stretched over it, placeholders for gauges that do not
// run, its gauges' pictures over them; the screen with the main panel at its
// anchor and open windows over it.
#include "emulator/panel/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#if TALVOR_HAVE_RASTER
#include <cairo.h>

#include "emulator/files/text.h"
#include "emulator/pictures/bmp.h"
#include "emulator/pictures/raster.h"
#endif

namespace talvor {

#if TALVOR_HAVE_RASTER

namespace {

// Largest side, in pixels, of a window picture or a screen; sizes are checked against it before
// any raster is allocated.
constexpr int kMaxPictureSide = 16384;
constexpr uint32_t kScreenRgb = 0x20242A;  // where the simulator would show the outside view

// Written as !(scale > 0.0) so that a NaN scale fails too, since every comparison with NaN is
// false.
void CheckScale(double scale) {
  if (!(scale > 0.0) || scale > 16.0) throw std::invalid_argument("scale must be above 0 and at most 16");
}

// Pixels x0 <= x < x1, y0 <= y < y1 of `dst` from the same place of `src`, a raster of its size.
void CopyRect(Raster& dst, const Raster& src, int x0, int y0, int x1, int y1) {
  // Both rasters are indexed with dst's width, so src must be exactly as wide; the caller passes a
  // rectangle already clipped to the raster.
  const size_t row = size_t(x1 - x0) * 4;
  for (int y = y0; y < y1; ++y) {
    const size_t at = (size_t(y) * size_t(dst.width) + size_t(x0)) * 4;
    std::memcpy(&dst.rgba[at], &src.rgba[at], row);
  }
}

// `src` stretched to w x h, dimmed at night.
Raster Stretched(const Raster& src, int w, int h, bool dim) {
  DrawItem item;
  item.bitmap = &src;
  item.image_flags = kImageBilinear;
  return DrawGauge(src.width, src.height, {item}, w, h, dim);
}

// A placeholder's rectangle outlined and labelled module!Gauge, clipped to `dst`.
void DrawPlaceholder(Raster& dst, const PlaceholderInfo& p, double scale) {
  // Placeholder coordinates are panel units, scaled and rounded; width and height are kept at 1
  // pixel or more so even a tiny placeholder shows.
  const int x = static_cast<int>(std::lround(p.x * scale)), y = static_cast<int>(std::lround(p.y * scale));
  const int w = std::max(1, static_cast<int>(std::lround(p.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(p.height * scale)));
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // Computed in 64 bits so that x + w cannot overflow int before it is clipped to the raster's
  // size.
  const int x1 = static_cast<int>(std::min<int64_t>(dst.width, int64_t(x) + w));
  const int y1 = static_cast<int>(std::min<int64_t>(dst.height, int64_t(y) + h));
  if (x0 >= x1 || y0 >= y1) return;
  // The surface holds only the visible piece; the translation below puts the whole rectangle at
  // its own origin, e.g. x = -5, w = 20 gives x0 = 0, x1 = 15 and a shift of -5.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, x - x0, y - y0);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source_rgba(cr, 0.10, 0.10, 0.12, 0.55);
  cairo_fill(cr);
  // The border is 2 pixels at scale 1, rounded and at least 1; the stroked rectangle is inset by
  // half a line so the whole stroke stays inside the placeholder.
  const double line = std::max(1.0, std::round(2 * scale));
  cairo_set_line_width(cr, line);
  cairo_rectangle(cr, line / 2, line / 2, w - line, h - line);
  cairo_set_source_rgba(cr, 0.95, 0.55, 0.15, 1.0);
  cairo_stroke(cr);
  // The label is a third of the placeholder's height, kept between 6 and 11 x scale; for h = 30 at
  // scale 1 it is 10.
  const double size = std::clamp(h / 3.0, 6.0, 11.0 * scale);
  // Text is clipped to the inside of the border so a long module!gauge label does not run over it.
  cairo_rectangle(cr, line, line, std::max(0.0, w - 2 * line), std::max(0.0, h - 2 * line));
  cairo_clip(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgba(cr, 1, 0.85, 0.6, 1);
  cairo_move_to(cr, line + 2, line + size);
  cairo_show_text(cr, AsUtf8(p.module + "!" + p.gauge).c_str());
  cairo_destroy(cr);
  // Flushed so that the pixel data read straight from the surface below is complete.
  cairo_surface_flush(surface);
  Raster r;
  r.width = x1 - x0;
  r.height = y1 - y0;
  r.rgba.resize(size_t(r.width) * size_t(r.height) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo rows lie `stride` bytes apart, which may be more than width x 4; each native 32-bit ARGB
  // word goes through FromCairoPixel into the raster's RGBA bytes.
  for (int row = 0; row < r.height; ++row) {
    for (int col = 0; col < r.width; ++col) {
      uint32_t argb;
      std::memcpy(&argb, data + size_t(row) * size_t(stride) + size_t(col) * 4, 4);
      FromCairoPixel(argb, &r.rgba[(size_t(row) * size_t(r.width) + size_t(col)) * 4]);
    }
  }
  cairo_surface_destroy(surface);
  // The clipped piece goes back at (x0, y0), where its top-left corner lay on dst.
  BlitOver(dst, r, x0, y0);
}

// Where a w x h picture goes on a W x H screen for a position 0..8.
void Anchor(int position, int W, int H, int w, int h, int* x, int* y) {
  // Positions form a 3 x 3 grid read row by row: position 5 is column 2, row 1, so x = W - w and y
  // = (H - h) / 2.
  const int col = position % 3, row = position / 3;
  *x = col == 0 ? 0 : col == 1 ? (W - w) / 2 : W - w;
  *y = row == 0 ? 0 : row == 1 ? (H - h) / 2 : H - h;
}

}  // namespace

// A background bitmap decoded once; null (with a warning) when it does not decode.
static const Raster* Background(WindowState& w, bool night) {
  // Each window keeps one decode slot for day and one for night; `tried` is set before decoding so
  // a failed bitmap is neither decoded nor warned about again.
  const std::string& path = night ? w.info.night_picture : w.info.picture;
  WindowState::Decoded& d = night ? w.night_bitmap : w.day_bitmap;
  if (path.empty()) return nullptr;
  if (!d.tried) {
    d.tried = true;
    std::ifstream in(path, std::ios::binary);
    // An unopenable file yields no bytes, which DecodeBmp rejects, so it ends up in the same
    // warning.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      d.raster = std::make_unique<Raster>(DecodeBmp(bytes.data(), bytes.size()));
    } catch (const std::exception& e) {
      // The panel's bitmap and the line naming it; the window keeps its colour.
      std::cerr << "talvor-panel: warning: " << w.panel_file << ":"
                << (night ? w.night_picture_line : w.picture_line) << ": " << path << " does not decode: " << e.what()
                << "; the window is drawn in its background_color\n";
    }
  }
  return d.raster.get();
}

// The window's background colour, bitmap and placeholders, cached until the size, scale or night
// setting changes; each rebuild bumps `generation` so WindowPicture knows its composed picture is
// stale.
const Raster& Session::Impl::WindowBase(int window, int width, int height, double scale) {
  WindowState& w = WindowAt(window);
  WindowState::Base& base = w.base;
  if (base.valid && base.width == width && base.height == height && base.night == night && base.scale == scale) {
    return base.raster;
  }
  // Marked invalid first so that an exception partway through leaves no half-built base that looks
  // current.
  base.valid = false;
  base.raster = SolidRaster(width, height, w.info.background_rgb);
  // At night the night bitmap is preferred; only when there is none is the day bitmap used, and
  // then it is dimmed.
  const Raster* night_picture = night ? Background(w, true) : nullptr;
  const Raster* picture = night_picture != nullptr ? night_picture : Background(w, false);
  if (picture != nullptr) {
    BlitOver(base.raster, Stretched(*picture, width, height, night && night_picture == nullptr), 0, 0);
  }
  for (const PlaceholderInfo& p : w.placeholders) DrawPlaceholder(base.raster, p, scale);
  base.width = width;
  base.height = height;
  base.night = night;
  base.scale = scale;
  ++base.generation;
  base.valid = true;
  return base.raster;
}

// The window's base with its gauges over it, kept between calls and updated only where gauges have
// been redrawn.
const Raster& Session::Impl::WindowPicture(int window, double scale) {
  CheckScale(scale);
  const PanelWindow info = WindowInfo(window);
  // Checked before rounding to int or allocating: a 1024-unit-wide window at scale 16 gives 16384
  // and passes, while 1025 gives 16400 and is rejected.
  const double width_d = std::round(info.width * scale), height_d = std::round(info.height * scale);
  if (width_d > kMaxPictureSide || height_d > kMaxPictureSide) {
    throw std::invalid_argument(info.name + " would be drawn " + std::to_string(int64_t(width_d)) + "x" +
                                std::to_string(int64_t(height_d)) + " pixels; pictures are drawn at most " +
                                std::to_string(kMaxPictureSide) + " a side");
  }
  const int width = std::max(1, static_cast<int>(width_d));
  const int height = std::max(1, static_cast<int>(height_d));
  // Built before looking at the composed picture, since a rebuilt base changes the generation that
  // forces a whole recompose.
  const Raster& base = WindowBase(window, width, height, scale);
  WindowState& w = WindowAt(window);
  WindowState::Picture& picture = w.picture;

  // Indices of this window's gauges in instance order, which is also the order they are stacked
  // in.
  std::vector<size_t> mine;
  for (size_t i = 0; i < instances.size(); ++i) {
    if (instances[i].info.window == window) mine.push_back(i);
  }
  // `composed` holds one gauge generation per position in `mine`, so a change in the gauge count,
  // as well as in size, scale or base, forces a full recompose.
  const bool whole = !picture.valid || picture.raster.width != width || picture.raster.height != height ||
                     picture.scale != scale || picture.base_generation != w.base.generation ||
                     picture.composed.size() != mine.size();
  picture.valid = false;  // until it is whole again, should a gauge fail to draw
  picture.composed.resize(mine.size());

  struct Placed {
    const Raster* picture;
    int x, y;
    bool redrawn;  // since the window was last composed
  };
  std::vector<Placed> placed;
  for (size_t k = 0; k < mine.size(); ++k) {
    GaugeInstance& g = instances[mine[k]];
    // Picture may redraw the gauge; comparing its generation with the one composed last time tells
    // whether its area must be repainted.
    const GaugePicture& p = Picture(g, scale);
    placed.push_back({&p.raster, static_cast<int>(std::lround(g.info.x * scale)),
                      static_cast<int>(std::lround(g.info.y * scale)), p.generation != picture.composed[k]});
    // Recorded at once; if a later gauge throws, `valid` stays false and the next call composes
    // the whole picture.
    picture.composed[k] = p.generation;
  }
  if (whole) {
    // Copies the base, then stacks every gauge in order so later gauges lie over earlier ones.
    picture.raster = base;
    for (const Placed& p : placed) BlitOver(picture.raster, *p.picture, p.x, p.y);
  } else {
    // Where a picture changed: the background, then every gauge that
    // reaches there, in panel order.
    for (const Placed& d : placed) {
      if (!d.redrawn) continue;
      // The changed gauge's rectangle, clipped to the window; a gauge wholly outside it is
      // skipped.
      const int x0 = std::max(0, d.x), y0 = std::max(0, d.y);
      const int x1 = static_cast<int>(std::min<int64_t>(width, int64_t(d.x) + d.picture->width));
      const int y1 = static_cast<int>(std::min<int64_t>(height, int64_t(d.y) + d.picture->height));
      if (x0 >= x1 || y0 >= y1) continue;
      CopyRect(picture.raster, base, x0, y0, x1, y1);
      // Every gauge is redrawn within that rectangle only, so gauges overlapping the changed one
      // keep their stacking order.
      for (const Placed& p : placed) BlitOver(picture.raster, *p.picture, p.x, p.y, x0, y0, x1 - x0, y1 - y0);
    }
  }
  picture.scale = scale;
  picture.base_generation = w.base.generation;
  picture.valid = true;
  return picture.raster;
}

Raster Session::RenderPanel(double scale) { return RenderWindow(impl_->main_window, scale); }

// Returns a copy of the cached raster, so later calls do not alter a picture already handed out.
Raster Session::RenderWindow(int window, double scale) { return impl_->WindowPicture(window, scale); }

// Fills the screen, draws the main window scaled to fit and anchored, then draws each open window
// in list order, later windows over earlier ones.
Raster Session::RenderScreen(int width, int height, const std::vector<int>& open) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    throw std::invalid_argument("a screen is 1 to " + std::to_string(kMaxPictureSide) + " pixels a side, not " +
                                std::to_string(width) + "x" + std::to_string(height));
  }
  Impl& s = *impl_;
  Raster screen = SolidRaster(width, height, kScreenRgb);
  // The largest scale, never above 1, at which the window fits the screen: a 1600 x 1200 panel on
  // an 800 x 600 screen gets min(1, 0.5, 0.5) = 0.5.
  const auto fit = [&](const PanelWindow& w) {
    return std::min({1.0, static_cast<double>(width) / w.width, static_cast<double>(height) / w.height});
  };
  const PanelWindow main = s.WindowInfo(s.main_window);
  // Kept at 0.01 or more so the scale always passes CheckScale.
  const double main_scale = std::max(0.01, fit(main));
  const Raster& main_picture = s.WindowPicture(s.main_window, main_scale);
  int x = 0, y = 0;
  Anchor(main.position, width, height, main_picture.width, main_picture.height, &x, &y);
  BlitOver(screen, main_picture, x, y);
  for (const int window : open) {
    // The main window has already been drawn beneath the others.
    if (window == s.main_window) continue;
    const PanelWindow w = s.WindowInfo(window);
    int tw = 0, th = 0;
    if (w.has_window_size && w.size_x > 0 && w.size_y > 0) {
      // The window size is a fraction of the screen, capped at 1: size_x 0.5 on an 800-pixel
      // screen gives 400.
      tw = static_cast<int>(std::lround(std::min(1.0, w.size_x) * width));
      th = static_cast<int>(std::lround(std::min(1.0, w.size_y) * height));
    } else {
      const double f = fit(w);
      tw = static_cast<int>(std::lround(w.width * f));
      th = static_cast<int>(std::lround(w.height * f));
    }
    tw = std::clamp(tw, 1, width);
    th = std::clamp(th, 1, height);
    // Other windows are drawn at scale 1 and stretched to their target size, whereas the main
    // window is drawn directly at its fitting scale.
    const Raster& picture = s.WindowPicture(window, 1.0);
    const Raster shown = picture.width == tw && picture.height == th ? picture : Stretched(picture, tw, th, false);
    if (w.has_window_pos) {
      // The position is a fraction of the screen from -1 to 1: pos_x 0.25 on 800 pixels gives x =
      // 200.
      x = static_cast<int>(std::lround(std::clamp(w.pos_x, -1.0, 1.0) * width));
      y = static_cast<int>(std::lround(std::clamp(w.pos_y, -1.0, 1.0) * height));
    } else {
      Anchor(w.position, width, height, tw, th, &x, &y);
    }
    BlitOver(screen, shown, x, y);
  }
  return screen;
}

#endif

}  // namespace talvor
