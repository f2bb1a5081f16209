// The session's pictures: bitmaps decoded once, each instance's picture
// drawn again only when it changed, and the panel composed from them.
#include "emulator/panel/session_impl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if TALVOR_HAVE_RASTER
#include "emulator/pictures/bitmap_cache.h"
#include "emulator/pictures/raster.h"
#endif

namespace talvor {

// ---------------------------------------------------------------------------
// Pictures.

#if TALVOR_HAVE_RASTER

const Raster* Session::Impl::Bitmap(uint32_t id) {
  auto it = bitmaps.find(id);
  if (it != bitmaps.end()) return it->second.get();
  const BitmapBytes bytes = module->ReadBitmap(id);
  std::shared_ptr<const Raster> raster;
  try {
    raster = DecodeBitmapShared(bytes.data.data(), bytes.data.size(), bytes.has_file_header);
  } catch (const std::exception& e) {
    throw std::runtime_error("bitmap " + Hex(id) + " (" + BitmapHexName(id) + ".bmp in " + module->BitmapSource() +
                             ") does not decode: " + e.what());
  }
  return bitmaps.emplace(id, std::move(raster)).first->second.get();
}

namespace {

bool SameItems(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Bitmaps are compared by address: a decoded bitmap never changes.
    if (a[i].bitmap != b[i].bitmap || a[i].kind != b[i].kind || a[i].x != b[i].x || a[i].y != b[i].y ||
        a[i].pivot_x != b[i].pivot_x || a[i].pivot_y != b[i].pivot_y || a[i].angle_radians != b[i].angle_radians ||
        a[i].image_flags != b[i].image_flags) {
      return false;
    }
  }
  return true;
}

// Pixels x0 <= x < x1, y0 <= y < y1 of an RGBA raster set to an opaque 0xRRGGBB.
void FillRect(Raster& r, int x0, int y0, int x1, int y1, uint32_t rgb) {
  const uint8_t pixel[4] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb), 255};
  uint8_t* first = &r.rgba[(size_t(y0) * size_t(r.width) + size_t(x0)) * 4];
  const size_t row = size_t(x1 - x0) * 4;
  for (size_t i = 0; i < row; i += 4) std::memcpy(first + i, pixel, 4);
  for (int y = y0 + 1; y < y1; ++y) std::memcpy(&r.rgba[(size_t(y) * size_t(r.width) + size_t(x0)) * 4], first, row);
}

}  // namespace

const GaugePicture& Session::Impl::Picture(GaugeInstance& g, double scale) {
  std::vector<DrawItem> items;
  for (size_t i = 0; i < g.order.size(); ++i) {
    const ELEMENT_HEADER* e = g.order[i];
    const ElementState& st = g.states[i];
    if (!st.drawn || e->kind == kElementString) continue;
    DrawItem item;
    item.kind = e->kind;
    item.image_flags = e->image_flags;
    item.x = st.x;
    item.y = st.y;
    uint32_t id = e->bitmap_id;
    if (e->kind == kElementIcon) {
      if (!st.frame) continue;
      id += static_cast<uint32_t>(*st.frame);
    }
    if (e->kind == kElementNeedle) {
      item.pivot_x = e->offset.x;
      item.pivot_y = e->offset.y;
      item.angle_radians = st.angle;
    }
    item.bitmap = Bitmap(id);
    items.push_back(item);
  }
  const int out_w = std::max(1, static_cast<int>(std::lround(g.info.width * scale)));
  const int out_h = std::max(1, static_cast<int>(std::lround(g.info.height * scale)));
  GaugePicture& p = g.picture;
  if (p.valid && p.night == night && p.raster.width == out_w && p.raster.height == out_h && SameItems(p.items, items)) {
    return p;
  }
  p.valid = false;  // until the new picture is whole
  p.raster = DrawGauge(g.info.face_width, g.info.face_height, items, out_w, out_h, night);
  p.items = std::move(items);
  p.night = night;
  ++p.generation;
  p.valid = true;
  return p;
}

Raster Session::RenderInstance(int instance, double scale) {
  if (!(scale > 0.0) || scale > 16.0) throw std::invalid_argument("scale must be above 0 and at most 16");
  return impl_->Picture(impl_->At(instance), scale).raster;
}

Raster Session::RenderGauge(const std::string& gauge, double scale) { return RenderInstance(Instance(gauge), scale); }

Raster Session::RenderPanel(double scale) {
  if (!(scale > 0.0) || scale > 16.0) throw std::invalid_argument("scale must be above 0 and at most 16");
  Impl& s = *impl_;
  const PanelWindow w = Window();
  const int width = std::max(1, static_cast<int>(std::lround(w.width * scale)));
  const int height = std::max(1, static_cast<int>(std::lround(w.height * scale)));
  Impl::PanelPicture& panel = s.panel_picture;
  const bool whole = !panel.valid || panel.raster.width != width || panel.raster.height != height ||
                     panel.scale != scale || panel.background_rgb != w.background_rgb ||
                     panel.composed.size() != s.instances.size();
  panel.valid = false;  // until it is whole again, should a gauge fail to draw
  panel.composed.resize(s.instances.size());

  struct Placed {
    const Raster* picture;
    int x, y;
    bool redrawn;  // since the panel was last composed
  };
  std::vector<Placed> placed;
  for (size_t i = 0; i < s.instances.size(); ++i) {
    GaugeInstance& g = s.instances[i];
    const GaugePicture& picture = s.Picture(g, scale);
    placed.push_back({&picture.raster, static_cast<int>(std::lround(g.info.x * scale)),
                      static_cast<int>(std::lround(g.info.y * scale)), picture.generation != panel.composed[i]});
    panel.composed[i] = picture.generation;
  }
  if (whole) {
    panel.raster = SolidRaster(width, height, w.background_rgb);
    for (const Placed& p : placed) BlitOver(panel.raster, *p.picture, p.x, p.y);
  } else {
    // Where a picture changed: the background, then every instance that
    // reaches there, in panel order.
    for (const Placed& d : placed) {
      if (!d.redrawn) continue;
      const int x0 = std::max(0, d.x), y0 = std::max(0, d.y);
      const int x1 = static_cast<int>(std::min<int64_t>(width, int64_t(d.x) + d.picture->width));
      const int y1 = static_cast<int>(std::min<int64_t>(height, int64_t(d.y) + d.picture->height));
      if (x0 >= x1 || y0 >= y1) continue;
      FillRect(panel.raster, x0, y0, x1, y1, w.background_rgb);
      for (const Placed& p : placed) BlitOver(panel.raster, *p.picture, p.x, p.y, x0, y0, x1 - x0, y1 - y0);
    }
  }
  panel.scale = scale;
  panel.background_rgb = w.background_rgb;
  panel.valid = true;
  return panel.raster;
}

#else

namespace {
[[noreturn]] void NoRaster() { throw std::runtime_error("pictures are not available in this build"); }
}  // namespace

Raster Session::RenderInstance(int, double) { NoRaster(); }
Raster Session::RenderGauge(const std::string&, double) { NoRaster(); }
Raster Session::RenderPanel(double) { NoRaster(); }
void WritePng(const Raster&, const std::string&) { NoRaster(); }

#endif

}  // namespace talvor
