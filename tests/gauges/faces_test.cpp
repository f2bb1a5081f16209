// What every face needs, whichever gauge it is: each element's bitmaps are
// shipped and lie on the face, each mouse area lies within its face, and each
// help text an area names is one the host has. These catch a light or a
// button moved off its face, a frame missing, a help number mistyped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "emulator/pictures/bmp.h"
#include "emulator/panel/elements.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace {

struct Size {
  int w = 0;
  int h = 0;
};

// The module as the host loads it (the .so, or the .gau through our own
// loader in the 32-bit build), so that these hold for the file that ships.
talvor::Raster ShippedBitmap(const talvor::ModuleFile& module, uint32_t id) {
  const talvor::BitmapBytes bytes = module.ReadBitmap(id);
  return bytes.has_file_header ? talvor::DecodeBmp(bytes.data.data(), bytes.data.size())
                               : talvor::DecodeDib(bytes.data.data(), bytes.data.size());
}

class Faces : public ::testing::Test {
 protected:
  void SetUp() override { module_ = std::make_unique<talvor::ModuleFile>(talvor::Session::DefaultModulePath()); }

  // The module's gauges, read as a host reads them; the records alone, no host.
  std::vector<GAUGEHDR*> Gauges() const {
    std::vector<GAUGEHDR*> out;
    const auto* linkage = static_cast<const GAUGE_LINKAGE*>(module_->Symbol("Linkage"));
    for (size_t i = 0; linkage != nullptr && LinkageGauge(linkage, i) != nullptr; ++i) {
      out.push_back(LinkageGauge(linkage, i));
    }
    return out;
  }

  // A shipped bitmap's size; fails the test (and gives 0 x 0) when it is missing.
  Size BitmapSize(uint32_t id) const {
    if (!module_->HasBitmap(id)) {
      ADD_FAILURE() << "bitmap " << std::hex << id << " is not shipped";
      return {};
    }
    const talvor::Raster r = ShippedBitmap(*module_, id);
    return {r.width, r.height};
  }

  std::unique_ptr<talvor::ModuleFile> module_;
};

TEST_F(Faces, EveryElementsBitmapsAreShippedAndLieOnTheFace) {
  const std::vector<GAUGEHDR*> gauges = Gauges();
  ASSERT_FALSE(gauges.empty());  // how many: tests/module/interface_test.cpp
  for (const GAUGEHDR* g : gauges) {
    SCOPED_TRACE(g->name);
    const std::vector<ELEMENT_HEADER*> order = talvor::DrawingOrder(*g->elements, g->name);
    ASSERT_FALSE(order.empty());
    ASSERT_EQ(order[0]->kind, static_cast<uint32_t>(kElementStatic)) << "the face is drawn first, under the rest";
    const Size face = BitmapSize(order[0]->bitmap_id);
    for (size_t i = 1; i < order.size(); ++i) {
      const ELEMENT_HEADER& e = *order[i];
      SCOPED_TRACE("element " + std::to_string(i + 1) + " in drawing order");
      if (e.kind == kElementString) continue;  // text: no bitmap
      const PIXPOINT at = e.position;
      if (e.kind == kElementNeedle) {
        // The needle turns about its pivot: the pivot lies on the face and
        // inside the needle's bitmap, and every turn stays on the face.
        const Size needle = BitmapSize(e.bitmap_id);
        const PIXPOINT pivot = e.offset;
        EXPECT_TRUE(pivot.x >= 0 && pivot.x < needle.w && pivot.y >= 0 && pivot.y < needle.h);
        const double reach = std::hypot(std::max(pivot.x, needle.w - pivot.x), std::max(pivot.y, needle.h - pivot.y));
        EXPECT_LE(at.x + reach, face.w);
        EXPECT_LE(at.y + reach, face.h);
        EXPECT_GE(at.x - reach, 0);
        EXPECT_GE(at.y - reach, 0);
        continue;
      }
      // Statics, icons (every frame) and a slider's knob at rest.
      const uint32_t frames = e.kind == kElementIcon ? reinterpret_cast<const ELEMENT_ICON&>(e).frame_count : 1;
      ASSERT_GE(frames, 1u);
      ASSERT_LE(frames, 64u);
      for (uint32_t f = 0; f < frames; ++f) {
        const Size s = BitmapSize(e.bitmap_id + f);
        EXPECT_GT(s.w, 0);
        EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x + s.w <= face.w && at.y + s.h <= face.h)
            << "frame " << f << " (" << s.w << " x " << s.h << " at " << at.x << "," << at.y << ") leaves the "
            << face.w << " x " << face.h << " face";
      }
    }
  }
}

// A zero box is its whole enclosing area; any other lies within it.
TEST_F(Faces, EveryMouseAreaLiesWithinItsFace) {
  for (const GAUGEHDR* g : Gauges()) {
    SCOPED_TRACE(g->name);
    const Size face = BitmapSize((*g->elements)->bitmap_id);
    std::vector<PIXBOX> open{{0, 0, face.w, face.h}};
    int entries = 0;
    for (const MOUSERECT* m = g->mouse_rects; m->type != kMouseEnd && entries < 512; ++m, ++entries) {
      if (m->type == kMouseEndParent) {
        ASSERT_GT(open.size(), 1u);
        open.pop_back();
        continue;
      }
      if (m->type != kMouseParent && m->type != kMouseChild) continue;
      const PIXBOX& in = open.back();
      const PIXBOX b = m->box;
      const bool whole = (b.x | b.y | b.w | b.h) == 0;
      if (!whole) {
        EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.w > 0 && b.h > 0 && b.x + b.w <= in.w && b.y + b.h <= in.h)
            << "area " << entries + 1 << " (" << b.x << "," << b.y << " " << b.w << " x " << b.h
            << ") leaves the " << in.w << " x " << in.h << " area that holds it";
      }
      if (m->type == kMouseParent) open.push_back(whole ? in : PIXBOX{in.x + b.x, in.y + b.y, b.w, b.h});
    }
    EXPECT_LT(entries, 512) << "mouse list without its end";
  }
}

TEST_F(Faces, EveryHelpNumberHasAText) {
  int named = 0;
  for (const GAUGEHDR* g : Gauges()) {
    SCOPED_TRACE(g->name);
    int entries = 0;
    for (const MOUSERECT* m = g->mouse_rects; m->type != kMouseEnd && entries < 512; ++m, ++entries) {
      if (m->help_id == 0) continue;
      ++named;
      bool found = false;
      for (const HelpString& h : kHelpTexts) found = found || (h.id == m->help_id && h.text[0] != '\0');
      EXPECT_TRUE(found) << "help number 0x" << std::hex << m->help_id
                         << " has no text: add it, with the text the emulator shows, to TALVOR_HOST_HELP in "
                            "host/catalogue.h";
    }
  }
  EXPECT_GT(named, 0);
}

}  // namespace

namespace {

// During the power-up display test the window shows the test pattern and
// nothing else: the elements it must hide are drawn under it, and the lights
// drawn over it are lit in frames that match its legends pixel for pixel.
TEST(FacesDrawingOrder, DuringTheDisplayTestTheWindowShowsExactlyThePattern) {
  const std::string module = talvor::Session::DefaultModulePath();
  const talvor::ModuleFile file(module);
  const struct {
    const char* gauge;
    int pattern;  // its place in drawing order
  } kGauges[] = {{"S_TEC55", 7}, {"jovAltPreselector", 13}};
  for (const auto& g : kGauges) {
    SCOPED_TRACE(g.gauge);
    talvor::Session s(module);
    s.Set(VarAvionicsMaster, 1.0);
    s.Set(VarSimRate, 1.0);
    s.AddGauge(g.gauge);
    s.Run(18);  // one second into the test
    ASSERT_EQ(s.Element(g.gauge, g.pattern).frame, std::optional<int>(0));
    const ELEMENT_HEADER* pattern = talvor::DrawingOrder(*s.GaugeHeader(g.gauge)->elements, g.gauge)[g.pattern - 1];
    const talvor::Raster want = ShippedBitmap(file, pattern->bitmap_id);
    const talvor::Raster got = s.RenderGauge(g.gauge);
    int differing = 0;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const size_t w = (static_cast<size_t>(y) * want.width + x) * 4;
        const size_t o = (static_cast<size_t>(y + pattern->position.y) * got.width + x + pattern->position.x) * 4;
        for (int c = 0; c < 3; ++c) differing += want.rgba[w + c] != got.rgba[o + c] ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0) << "channel values of the window that are not the pattern's";
  }
}

}  // namespace
