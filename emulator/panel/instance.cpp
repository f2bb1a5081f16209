// Gauge instances: each made from a module's header with its bitmaps
// checked and its drawn size worked out from the face, then installed.
#include "emulator/panel/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/load/module_loader.h"
#include "emulator/panel/elements.h"
#include "host/records.h"

namespace talvor {

namespace {

// Extents, scaling and hit tests add and multiply panel coordinates in int:
// keeping them within 2^24 keeps every such sum defined.
constexpr int kMaxPanelPixels = 1 << 24;

// Width and height from a bitmap's info header, without decoding it.
bool BitmapSize(const BitmapBytes& bmp, int* w, int* h) {
  // A file header, when present, takes 14 bytes before the info header. The info header's first
  // four bytes give its own size, which selects the layout.
  const size_t at = bmp.has_file_header ? 14 : 0;
  const std::vector<uint8_t>& d = bmp.data;
  if (d.size() < at + 12) return false;
  // Reads a little-endian 32-bit value whatever the machine's byte order.
  auto u32 = [&](size_t i) {
    return static_cast<uint32_t>(d[i]) | static_cast<uint32_t>(d[i + 1]) << 8 |
           static_cast<uint32_t>(d[i + 2]) << 16 | static_cast<uint32_t>(d[i + 3]) << 24;
  };
  const uint32_t header = u32(at);
  if (header == 12) {  // BITMAPCOREHEADER: 16-bit sizes
    *w = d[at + 4] | d[at + 5] << 8;
    *h = d[at + 6] | d[at + 7] << 8;
    // A zero width or height is refused as no picture.
    return *w > 0 && *h > 0;
  }
  // Headers of 40 bytes or more hold a signed 32-bit width at offset 4 and height at offset 8; 16
  // bytes are enough to reach the end of the height.
  if (header < 40 || d.size() < at + 16) return false;
  const int32_t width = static_cast<int32_t>(u32(at + 4));
  const int32_t height = static_cast<int32_t>(u32(at + 8));
  // A negative height marks a top-down bitmap, so its magnitude is used. INT32_MIN is refused
  // because negating it overflows.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  *w = width;
  *h = height < 0 ? -height : height;
  return true;
}

}  // namespace

// Checks the name, size sign and position, builds the instance, points it at the main window and
// installs it, then returns its index. A width or height of 0 leaves that side for MakeInstance to
// work out.
int Session::AddGauge(const std::string& name, int x, int y, int w, int h) {
  Impl& s = *impl_;
  GAUGEHDR* header = s.FindGauge(name);
  if (header == nullptr) {
    throw std::invalid_argument("no gauge '" + Quoted(name) + "' in the module; it has " + s.NameList());
  }
  if (w < 0 || h < 0) throw std::invalid_argument("gauge '" + Quoted(name) + "': negative size");
  const auto beyond = [](int v) { return v < -kMaxPanelPixels || v > kMaxPanelPixels; };
  if (beyond(x) || beyond(y)) {
    throw std::invalid_argument("gauge '" + name + "' at (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): panel positions are limited to " + std::to_string(kMaxPanelPixels) + " pixels");
  }
  GaugeInstance g = s.MakeInstance(*s.module, header, name, x, y, w, h);
  g.info.window = s.main_window;
  return s.Install(std::move(g));
}

// The instance is appended first, so each service runs on the stored copy. The four install and
// initialize services run in that order. The index returned is the instance's position, for
// example 0 for the first gauge.
int Session::Impl::Install(GaugeInstance g) {
  instances.push_back(std::move(g));
  GaugeInstance& added = instances.back();
  for (int32_t service : {kServicePreInstall, kServicePostInstall, kServicePreInitialize, kServicePostInitialize}) {
    Service(added, service);
  }
  return static_cast<int>(instances.size()) - 1;
}

GaugeInstance Session::Impl::MakeInstance(const ModuleFile& module, GAUGEHDR* header, const std::string& name, int x,
                                          int y, int w, int h) {
  GaugeInstance g;
  g.header = header;
  g.name = name;
  // A null element list reaches DrawingOrder as a null root, which it rejects, so order has at
  // least the root and front() below is valid.
  g.order = DrawingOrder(header->elements != nullptr ? *header->elements : nullptr, name);

  // Every bitmap the elements name must be shipped, the root's first: its
  // size is the gauge's face.
  for (ELEMENT_HEADER* e : g.order) {
    // String elements name no bitmap. An icon names frame_count consecutive ids starting at its
    // bitmap_id, with at most 4096 checked: bitmap_id 0x100 with 3 frames needs 0x100, 0x101 and
    // 0x102.
    if (e->kind == kElementString) continue;
    uint32_t frames = 1;
    if (e->kind == kElementIcon) frames = std::min<uint32_t>(reinterpret_cast<ELEMENT_ICON*>(e)->frame_count, 4096);
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t id = e->bitmap_id + f;
      if (!module.HasBitmap(id)) {
        throw std::runtime_error("gauge '" + name + "' names bitmap " + Hex(id) + ", which is not shipped in " +
                                 module.BitmapSource());
      }
    }
  }
  ELEMENT_HEADER* root = g.order.front();
  // The root needs a bitmap because its decoded size becomes face_width and face_height, which the
  // height below divides by.
  if (root->kind == kElementString) throw std::runtime_error("gauge '" + name + "': its root has no bitmap");
  const BitmapBytes face = module.ReadBitmap(root->bitmap_id);
  if (!BitmapSize(face, &g.info.face_width, &g.info.face_height)) {
    throw std::runtime_error("bitmap " + Hex(root->bitmap_id) + " (the face of '" + name + "', " +
                             BitmapHexName(root->bitmap_id) + ".bmp in " + module.BitmapSource() +
                             ") does not decode: no valid bitmap header");
  }
  g.info.gauge = name;
  g.info.x = x;
  g.info.y = y;
  // The width comes from the caller, else header->width_mm, else the face: with width_mm 0 and a
  // face 200 wide, the width is 200.
  g.info.width = w > 0 ? w : static_cast<int>(header->width_mm);
  if (g.info.width <= 0) g.info.width = g.info.face_width;
  // A missing height follows the face's aspect ratio at the chosen width, capped at 2^24 and at
  // least 1: a 200x100 face drawn 300 wide gets 150. BitmapSize guarantees face_width is positive.
  g.info.height = h > 0 ? h
                        : std::max(1, static_cast<int>(std::lround(std::min<double>(
                                          static_cast<double>(g.info.width) * g.info.face_height / g.info.face_width,
                                          kMaxPanelPixels))));
  // No picture is drawn larger than this a side: a gauge that could never be
  // drawn is refused here, where its panel line is still known.
  constexpr int kMaxGaugePixels = 16384;
  if (g.info.width > kMaxGaugePixels || g.info.height > kMaxGaugePixels) {
    throw std::invalid_argument("gauge '" + name + "' sized " + std::to_string(g.info.width) + "x" +
                                std::to_string(g.info.height) + ": a gauge is drawn at most " +
                                std::to_string(kMaxGaugePixels) + " pixels a side");
  }
  // One state per element, in drawing order, seeded with each element's kind and bitmap id;
  // Element() numbers them from 1.
  g.states.resize(g.order.size());
  for (size_t i = 0; i < g.order.size(); ++i) {
    g.states[i].kind = g.order[i]->kind;
    g.states[i].bitmap_id = g.order[i]->bitmap_id;
  }

  return g;
}

int Session::Instance(const std::string& gauge) const {
  // The first instance with a matching name wins, so a gauge installed twice is always found at
  // its earlier index.
  for (size_t i = 0; i < impl_->instances.size(); ++i) {
    if (impl_->instances[i].name == gauge) return static_cast<int>(i);
  }
  std::string have;
  // Builds the list for the error message, such as 'a', 'b'.
  for (const GaugeInstance& g : impl_->instances) have += (have.empty() ? "'" : ", '") + g.name + "'";
  throw std::invalid_argument("no instance of gauge '" + gauge + "' on the panel" +
                              (have.empty() ? std::string(" (it is empty)") : "; it has " + have));
}

int Session::InstanceCount() const { return static_cast<int>(impl_->instances.size()); }
InstanceInfo Session::Info(int instance) const { return impl_->At(instance).info; }

ElementState Session::Element(int instance, int index) const {
  const GaugeInstance& g = impl_->At(instance);
  // Indices are 1-based: with 5 states, 1..5 are valid, and 0 or 6 throws out_of_range.
  if (index < 1 || static_cast<size_t>(index) > g.states.size()) {
    throw std::out_of_range("gauge '" + g.name + "' has elements 1.." + std::to_string(g.states.size()) +
                            ", not " + std::to_string(index));
  }
  return g.states[static_cast<size_t>(index) - 1];
}
ElementState Session::Element(const std::string& gauge, int index) const { return Element(Instance(gauge), index); }
int Session::ElementCount(int instance) const { return static_cast<int>(impl_->At(instance).states.size()); }
int Session::ElementCount(const std::string& gauge) const { return ElementCount(Instance(gauge)); }
// Reads the element tree and face bitmap directly; no instance is made and no service runs.
Session::GaugeSize Session::DefaultSize(const std::string& name) const {
  const GAUGEHDR* header = GaugeHeader(name);
  const std::vector<ELEMENT_HEADER*> order =
      DrawingOrder(header->elements != nullptr ? *header->elements : nullptr, name);
  if (order.empty() || order.front()->kind == kElementString)
    throw std::runtime_error("gauge '" + name + "': its root has no bitmap");
  GaugeSize out;
  if (!BitmapSize(impl_->module->ReadBitmap(order.front()->bitmap_id), &out.face_width, &out.face_height))
    throw std::runtime_error("the face of '" + name + "' does not decode");
  // As MakeInstance sizes a gauge given none.
  out.width = header->width_mm > 0 ? static_cast<int>(std::min<uint32_t>(header->width_mm, kMaxPanelPixels))
                                   : out.face_width;
  // With width_mm 0 and a 120x80 face, the result is width 120 and height 80.
  out.height = std::max(1, static_cast<int>(std::lround(std::min<double>(
                               static_cast<double>(out.width) * out.face_height / out.face_width, kMaxPanelPixels))));
  return out;
}

}  // namespace talvor
