// The session's gauge pictures: bitmaps decoded once, each instance's
// picture drawn again only when it changed. (Windows and the screen are
// composed from them in window_pictures.cpp.)
#include "emulator/panel/session_state.h"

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
  // The code here only adds to the map, so a cached id gives back the same address on every later
  // call. This is what lets SameItems compare bitmaps by pointer.
  auto it = bitmaps.find(id);
  if (it != bitmaps.end()) return it->second.get();
  // On a miss the module's bytes are read and decoded. A decode failure is rethrown naming the id
  // and its source, and nothing is cached, so a later call tries again.
  const BitmapBytes bytes = module->ReadBitmap(id);
  std::shared_ptr<const Raster> raster;
  try {
    raster = DecodeBitmapShared(bytes.data.data(), bytes.data.size(), bytes.has_file_header);
  } catch (const std::exception& e) {
    throw std::runtime_error("bitmap " + Hex(id) + " (" + BitmapHexName(id) + ".bmp in " + module->BitmapSource() +
                             ") does not decode: " + e.what());
  }
  // The find above missed, so emplace always inserts here; its iterator yields the stored pointer.
  return bitmaps.emplace(id, std::move(raster)).first->second.get();
}

namespace {

// Two lists match only with the same length and every compared field equal pair by pair, in order.
// A reordering alone therefore counts as a change.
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

}  // namespace

// Builds this update's draw list from the resolved element states. It then reuses the cached
// raster when nothing it was drawn from changed.
const GaugePicture& Session::Impl::Picture(GaugeInstance& g, double scale) {
  std::vector<DrawItem> items;
  for (size_t i = 0; i < g.order.size(); ++i) {
    const ELEMENT_HEADER* e = g.order[i];
    const ElementState& st = g.states[i];
    // Hidden elements and strings give no item, so strings never enter this picture.
    if (!st.drawn || e->kind == kElementString) continue;
    DrawItem item;
    item.kind = e->kind;
    item.image_flags = e->image_flags;
    item.x = st.x;
    item.y = st.y;
    uint32_t id = e->bitmap_id;
    // An icon draws the bitmap at its base id plus the frame: base 0x100 with frame 2 draws 0x102.
    if (e->kind == kElementIcon) {
      if (!st.frame) continue;
      id += static_cast<uint32_t>(*st.frame);
    }
    if (e->kind == kElementNeedle) {
      item.pivot_x = e->offset.x;
      item.pivot_y = e->offset.y;
      item.angle_radians = st.angle;
    }
    try {
      item.bitmap = Bitmap(id);
    } catch (const std::runtime_error& e) {
      // With no known panel line the decode message goes out unchanged. Otherwise it is prefixed
      // with the panel file, line and gauge name.
      if (g.info.line <= 0) throw;
      // A bitmap that does not decode: the panel line that needs it, too.
      throw std::runtime_error(windows[static_cast<size_t>(g.info.window)].panel_file + ":" +
                               std::to_string(g.info.line) + ": gauge '" + g.name + "': " + e.what());
    }
    items.push_back(item);
  }
  // Size is the instance size times scale, rounded and never below 1. A width of 100 at 1.5 gives
  // 150; a width of 0.3 at 1 gives 1.
  const int out_w = std::max(1, static_cast<int>(std::lround(g.info.width * scale)));
  const int out_h = std::max(1, static_cast<int>(std::lround(g.info.height * scale)));
  GaugePicture& p = g.picture;
  // Reuse needs a valid picture of the same lighting, pixel size and items. The scale itself is
  // not kept, only the sizes it produced.
  if (p.valid && p.night == night && p.raster.width == out_w && p.raster.height == out_h && SameItems(p.items, items)) {
    return p;
  }
  p.valid = false;  // until the new picture is whole
  p.raster = DrawGauge(g.info.face_width, g.info.face_height, items, out_w, out_h, night);
  p.items = std::move(items);
  p.night = night;
  // generation rises only on a redraw, so a window's composed list can tell which instance
  // pictures changed.
  ++p.generation;
  p.valid = true;
  return p;
}

Raster Session::RenderInstance(int instance, double scale) {
  // The negated test also turns away a NaN scale.
  if (!(scale > 0.0) || scale > 16.0) throw std::invalid_argument("scale must be above 0 and at most 16");
  return impl_->Picture(impl_->At(instance), scale).raster;
}

Raster Session::RenderGauge(const std::string& gauge, double scale) { return RenderInstance(Instance(gauge), scale); }

// Returns a copy of the cached raster, and can throw Bitmap's decode error.
Raster Session::DecodedBitmap(uint32_t id) { return *impl_->Bitmap(id); }

#else

namespace {
// Without raster support every picture entry point below throws this one runtime_error.
[[noreturn]] void NoRaster() { throw std::runtime_error("pictures are not available in this build"); }
}  // namespace

Raster Session::RenderInstance(int, double) { NoRaster(); }
Raster Session::DecodedBitmap(uint32_t) { NoRaster(); }
Raster Session::RenderGauge(const std::string&, double) { NoRaster(); }
Raster Session::RenderPanel(double) { NoRaster(); }
Raster Session::RenderWindow(int, double) { NoRaster(); }
Raster Session::RenderScreen(int, int, const std::vector<int>&) { NoRaster(); }
void WritePng(const Raster&, const std::string&) { NoRaster(); }

#endif

}  // namespace talvor
