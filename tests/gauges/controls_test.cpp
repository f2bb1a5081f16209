// Throttle Lever, Mixture Lever, Elevator Trim and Spoiler driven through the
// emulator as the host drives them, what a host draws and shows from their
// records, and their artwork.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/pictures/bmp.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/session.h"
#include "gauges/controls/controls_layout.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/golden.h"

namespace {

using talvor::SentEvent;
using talvor::Session;

struct LeverCase {
  const char* gauge;
  uint32_t event;
  uint32_t token;
  const char* help;  // the help text a host shows over it
};
const LeverCase kLevers[] = {
    {"Throttle Lever", EvtThrottleSet, VarThrottleLever, "Throttle"},
    {"Mixture Lever", EvtMixtureSet, VarMixtureLever, "Mixture"},
};

// Events without the update they were sent at, for comparison.
std::vector<SentEvent> Sent(Session& s) {
  std::vector<SentEvent> out;
  for (const SentEvent& e : s.TakeEvents()) out.push_back({e.event, e.value});
  return out;
}

std::vector<SentEvent> Repeated(uint32_t event, uint32_t value, size_t n) {
  return std::vector<SentEvent>(n, SentEvent{event, value});
}

// -- levers --

// The drag rule: 16383 - (y * 16383) / 174 with y clamped to 0..174. The
// points outside the strip arrive as drags that started on it.
TEST(Levers, DragSendsTheValueOfThePointersHeight) {
  struct Case {
    int y;
    uint32_t value;
  };
  const Case cases[] = {{-5, 16383}, {0, 16383}, {1, 16289},  {87, 8192},
                        {173, 95},   {174, 0},   {223, 0},    {300, 0}};
  for (const LeverCase& lever : kLevers) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(lever.gauge);
    for (const Case& c : cases) {
      // Pressed at y 50 (16383 - 819150 / 174 = 11676), then dragged to y.
      s.Drag(lever.gauge, 10, 50, 10, c.y, 1);
      EXPECT_EQ(Sent(s), (std::vector<SentEvent>{{lever.event, 11676}, {lever.event, c.value}}))
          << lever.gauge << " y " << c.y;
    }
  }
}

TEST(Levers, EveryCallSendsAnEventEvenWhenTheValueRepeats) {
  for (const LeverCase& lever : kLevers) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(lever.gauge);
    s.Click(lever.gauge, 5, 87);
    s.Click(lever.gauge, 30, 87);
    EXPECT_EQ(Sent(s), Repeated(lever.event, 8192, 2)) << lever.gauge;
    s.Drag(lever.gauge, 2, 87, 42, 87, 4);  // across the strip at one height
    EXPECT_EQ(Sent(s), Repeated(lever.event, 8192, 5)) << lever.gauge;
    s.Drag(lever.gauge, 20, 200, 20, 400, 3);  // below the bottom throughout
    EXPECT_EQ(Sent(s), Repeated(lever.event, 0, 4)) << lever.gauge;
  }
}

// The knob shows the host's lever, not the last value sent: its top edge at
// 174 - 0.01 x value. An engine failure changes nothing.
TEST(Levers, KnobFollowsTheHostsLeverThroughAnEngineFailure) {
  for (const LeverCase& lever : kLevers) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(lever.gauge);
    for (const bool engine_failed : {false, true}) {
      s.SetFailure(kFailEngine, engine_failed);
      for (const double v : {0.0, 8192.0, 16383.0}) {
        s.Set(lever.token, v);
        s.Run(1);
        const talvor::ElementState knob = s.Element(lever.gauge, 2);
        EXPECT_EQ(knob.kind, kElementSlider);
        EXPECT_TRUE(knob.drawn) << lever.gauge;
        EXPECT_DOUBLE_EQ(knob.value, v) << lever.gauge;
        EXPECT_NEAR(knob.y, 174 - 0.01 * v, 1e-9) << lever.gauge << " at " << v;
        EXPECT_DOUBLE_EQ(knob.x, 0.0) << lever.gauge;
        EXPECT_TRUE(s.Element(lever.gauge, 1).drawn);
      }
      // Pressing at the top sets the host's lever, and the knob follows it.
      s.Click(lever.gauge, 10, 0);
      s.Run(1);
      EXPECT_EQ(Sent(s), (std::vector<SentEvent>{{lever.event, 16383}})) << lever.gauge;
      EXPECT_NEAR(s.Element(lever.gauge, 2).y, 174 - 163.83, 1e-9) << lever.gauge;
    }
  }
}

// What a host draws and shows from the records, beyond the drag and the
// knob's travel above: the knob cut out of black and sharp; the lever's help
// and a hand anywhere on it; no failure but the engine's listed, and that one
// changing nothing (see KnobFollowsTheHostsLeverThroughAnEngineFailure).
TEST(Levers, WhatAHostDrawsAndShows) {
  for (const LeverCase& lever : kLevers) {
    SCOPED_TRACE(lever.gauge);
    Session s(Session::DefaultModulePath());
    s.AddGauge(lever.gauge);
    ASSERT_EQ(s.ElementCount(lever.gauge), 2) << "the background, then the knob";
    const auto* knob = reinterpret_cast<const ELEMENT_SLIDER*>((*s.GaugeHeader(lever.gauge)->elements)->next_elements[0]);
    EXPECT_EQ(knob->header.image_flags & (kImageTransparent | kImageErase | kImageBright | kImageBilinear),
              kImageTransparent | kImageErase);
    const talvor::InstanceInfo info = s.Info(0);
    for (auto [x, y] : {std::pair{0, 0}, {info.face_width - 1, info.face_height - 1}, {info.face_width / 2, 87}}) {
      EXPECT_EQ(s.TooltipAt(lever.gauge, x, y), lever.help) << x << "," << y;
      EXPECT_EQ(s.CursorAt(lever.gauge, x, y), kCursorHand) << x << "," << y;
    }
    for (uint32_t key : {kFailPitotStatic, kFailAirspeed, kFailElectricalPanel, kFailAvionics}) s.SetFailure(key, true);
    s.Run(1);
    for (int e = 1; e <= 2; ++e) EXPECT_EQ(s.Element(lever.gauge, e).failure_action, 0u) << "element " << e;
  }
}

// -- elevator trim --

constexpr char kTrim[] = "Elevator Trim";
// The buttons' centres, from the face's layout.
constexpr int kTrimUpX = controls::kTrimNoseUp.x + controls::kTrimNoseUp.w / 2;
constexpr int kTrimUpY = controls::kTrimNoseUp.y + controls::kTrimNoseUp.h / 2;
constexpr int kTrimDownX = controls::kTrimNoseDown.x + controls::kTrimNoseDown.w / 2;
constexpr int kTrimDownY = controls::kTrimNoseDown.y + controls::kTrimNoseDown.h / 2;
constexpr int kTrimApX = controls::kTrimAp.x + controls::kTrimAp.w / 2;
constexpr int kTrimApY = controls::kTrimAp.y + controls::kTrimAp.h / 2;

// A press shows on the icon at the next update and is gone after it; with both
// sides pressed since the last post-update the up side shows.
TEST(Trim, IconShowsThePressedSideForOneUpdate) {
  struct Press {
    int x, y;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
    std::optional<int> frame;
    std::vector<SentEvent> events;
  };
  const Case cases[] = {
      {"no press", {}, std::nullopt, {}},
      {"up", {{kTrimUpX, kTrimUpY}}, 0, {{EvtElevTrimUp, 0}}},
      {"down", {{kTrimDownX, kTrimDownY}}, 1, {{EvtElevTrimDown, 0}}},
      {"down then up", {{kTrimDownX, kTrimDownY}, {kTrimUpX, kTrimUpY}}, 0, {{EvtElevTrimDown, 0}, {EvtElevTrimUp, 0}}},
      {"up then down", {{kTrimUpX, kTrimUpY}, {kTrimDownX, kTrimDownY}}, 0, {{EvtElevTrimUp, 0}, {EvtElevTrimDown, 0}}},
      {"A/P", {{kTrimApX, kTrimApY}}, std::nullopt, {{EvtApMaster, 0}}},
  };
  for (const Case& c : cases) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(kTrim);
    s.Run(1);
    for (const Press& p : c.presses) s.Click(kTrim, p.x, p.y);
    s.Run(1);
    EXPECT_EQ(s.Element(kTrim, 2).frame, c.frame) << c.what;
    EXPECT_TRUE(s.Element(kTrim, 1).drawn) << c.what;
    EXPECT_EQ(Sent(s), c.events) << c.what;
    s.Run(1);
    EXPECT_EQ(s.Element(kTrim, 2).frame, std::nullopt) << c.what << ": cleared at post-update";
    EXPECT_FALSE(s.Element(kTrim, 2).drawn) << c.what;
  }
}

// Held, a side trims again at every repeat and stays pushed; the A/P button
// does not repeat.
TEST(Trim, HeldSideRepeatsAndStaysPushed) {
  struct Case {
    const char* what;
    int x, y;
    uint32_t event;
    std::optional<int> frame;
    size_t events;  // for a hold of 5 updates
  };
  const Case cases[] = {
      {"up", kTrimUpX, kTrimUpY, EvtElevTrimUp, 0, 6},
      {"down", kTrimDownX, kTrimDownY, EvtElevTrimDown, 1, 6},
      {"A/P", kTrimApX, kTrimApY, EvtApMaster, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(kTrim);
    s.Hold(kTrim, c.x, c.y, 5);
    EXPECT_EQ(Sent(s), Repeated(c.event, 0, c.events)) << c.what;
    EXPECT_EQ(s.Element(kTrim, 2).frame, c.frame) << c.what;
  }
  Session s(Session::DefaultModulePath());
  s.AddGauge(kTrim);
  s.Hold(kTrim, kTrimUpX, kTrimUpY, 5);
  EXPECT_GT(s.Get(talvor::kTokenElevatorTrim), 0.0) << "the host trims nose up";
  s.Click(kTrim, kTrimApX, kTrimApY);
  EXPECT_EQ(s.Get(talvor::kTokenAutopilotMaster), 1.0);
}

// That the failure hides the picture: tests/gauges/shared_behaviour_test.cpp.
TEST(Trim, ElectricalFailureLeavesThePressWorking) {
  Session s(Session::DefaultModulePath());
  s.AddGauge(kTrim);
  s.SetFailure(kFailElectricalPanel, true);
  s.Click(kTrim, kTrimDownX, kTrimDownY);
  s.Run(1);
  EXPECT_EQ(s.Element(kTrim, 2).value, 1.0) << "the callback runs whatever failures hold";
  EXPECT_EQ(Sent(s), (std::vector<SentEvent>{{EvtElevTrimDown, 0}}));
}

// What a host draws and shows from the records, beyond the presses above:
// the rocker cut out of black and sharp; over each side the trim's help and
// the arrow of the way it moves the nose, over the middle the autopilot's
// help and a hand; the autopilot button steps once however long it is held;
// only the panel's failure touches the gauge.
TEST(Trim, WhatAHostDrawsAndShows) {
  Session s(Session::DefaultModulePath());
  s.AddGauge(kTrim);
  ASSERT_EQ(s.ElementCount(kTrim), 2) << "the face, then the rocker";
  const ELEMENT_HEADER* rocker = (*s.GaugeHeader(kTrim)->elements)->next_elements[0];
  EXPECT_EQ(rocker->image_flags & (kImageTransparent | kImageErase | kImageBright | kImageBilinear),
            kImageTransparent | kImageErase);
  const struct {
    int x, y;
    const char* help;
    int cursor;
    uint32_t event;  // what a click sends
  } kAreas[] = {
      {kTrimUpX, kTrimUpY, "Elevator trim", kCursorUpArrow, EvtElevTrimUp},
      {kTrimDownX, kTrimDownY, "Elevator trim", kCursorDownArrow, EvtElevTrimDown},
      {kTrimApX, kTrimApY, "Autopilot on/off", kCursorHand, EvtApMaster},
  };
  for (const auto& a : kAreas) {
    SCOPED_TRACE(a.help + std::string(" at ") + std::to_string(a.x) + "," + std::to_string(a.y));
    EXPECT_EQ(s.TooltipAt(kTrim, a.x, a.y), a.help);
    EXPECT_EQ(s.CursorAt(kTrim, a.x, a.y), a.cursor);
    s.Click(kTrim, a.x, a.y);
    EXPECT_EQ(Sent(s), (std::vector<SentEvent>{{a.event, 0}}));
  }
  s.Hold(kTrim, kTrimApX, kTrimApY, 5);
  EXPECT_EQ(Sent(s), (std::vector<SentEvent>{{EvtApMaster, 0}}));

  for (uint32_t key : {kFailEngine, kFailPitotStatic, kFailAirspeed, kFailAvionics}) s.SetFailure(key, true);
  s.Run(1);
  for (int e = 1; e <= 2; ++e) EXPECT_EQ(s.Element(kTrim, e).failure_action, 0u) << "element " << e;
}

// -- spoiler --

TEST(Spoiler, SendsItsEventAtEveryUpdateWhileOnTheGround) {
  struct Case {
    double on_ground;
    size_t events;  // over 3 updates
  };
  const Case cases[] = {{1.0, 3}, {0.5, 3}, {-1.0, 3}, {0.0, 0}, {-0.0, 0}};
  for (const Case& c : cases) {
    Session s(Session::DefaultModulePath());
    s.AddGauge("Spoiler");
    s.Set(VarOnGround, c.on_ground);
    s.Run(3);
    const std::vector<SentEvent> sent = s.TakeEvents();
    EXPECT_EQ(sent.size(), c.events) << "on ground " << c.on_ground;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].event, EvtSpoiler);
      EXPECT_EQ(sent[i].value, 0u);
      EXPECT_EQ(sent[i].update, sent[0].update + i) << "one a update";
    }
    EXPECT_EQ(s.Get(talvor::kTokenSpoilersArmed), c.events > 0 ? 1.0 : 0.0) << "on ground " << c.on_ground;
  }
  // Take-off stops it, landing starts it again.
  Session s(Session::DefaultModulePath());
  s.AddGauge("Spoiler");
  s.Set(VarOnGround, 1.0);
  s.Run(2);
  s.Set(VarOnGround, 0.0);
  s.Run(2);
  s.Set(VarOnGround, 1.0);
  s.Run(1);
  EXPECT_EQ(Sent(s), Repeated(EvtSpoiler, 0, 3));
}

// A picture alone to a host: one element, nothing to click, no pointer, no
// help, and no failure touching it.
TEST(Spoiler, APictureWithNothingToClick) {
  Session s(Session::DefaultModulePath());
  s.AddGauge("Spoiler");
  EXPECT_EQ(s.ElementCount("Spoiler"), 1);
  s.Set(VarOnGround, 0.0);
  const talvor::InstanceInfo info = s.Info(0);
  for (auto [x, y] : {std::pair{0, 0}, {39, 30}, {info.face_width - 1, info.face_height - 1}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    s.Click("Spoiler", x, y);
    s.Run(1);
    EXPECT_TRUE(s.TakeEvents().empty());
    EXPECT_EQ(s.CursorAt("Spoiler", x, y), kCursorNone);
    EXPECT_EQ(s.TooltipAt("Spoiler", x, y), "");
  }
  for (const auto& f : kFailureKeys) s.SetFailure(f.key, true);
  s.Run(1);
  EXPECT_EQ(s.Element("Spoiler", 1).failure_action, 0u);
  EXPECT_TRUE(s.Element("Spoiler", 1).drawn);
}

// -- artwork --

talvor::Raster ReadBitmap(const talvor::ModuleFile& module, uint32_t id, int* bpp, int* compression) {
  const talvor::BitmapBytes bytes = module.ReadBitmap(id);
  const size_t info = bytes.has_file_header ? 14 : 0;
  EXPECT_GT(bytes.data.size(), info + 20);
  *bpp = bytes.data[info + 14] | bytes.data[info + 15] << 8;
  *compression = bytes.data[info + 16];
  return bytes.has_file_header ? talvor::DecodeBmp(bytes.data.data(), bytes.data.size())
                               : talvor::DecodeDib(bytes.data.data(), bytes.data.size());
}

int BlackPixels(const talvor::Raster& r) {
  int n = 0;
  for (size_t i = 0; i < r.rgba.size(); i += 4) n += r.rgba[i] == 0 && r.rgba[i + 1] == 0 && r.rgba[i + 2] == 0;
  return n;
}

// Pure black is what a host leaves undrawn: the backgrounds and the spoiler
// are nothing else, the knobs stand on it, the trim pictures hold none.
TEST(ControlsArtwork, SizesDepthsAndWhereBlackLies) {
  enum class Black { kAll, kSurround, kNone };
  struct Case {
    uint32_t id;
    int w, h, bpp, compression;
    Black black;
  };
  const Case cases[] = {
      {0x1600, 89, 224, 8, 0, Black::kAll},  {0x1601, 89, 50, 8, 0, Black::kSurround},
      {0x1605, 60, 224, 24, 0, Black::kAll}, {0x1606, 60, 50, 8, 0, Black::kSurround},
      {0x1610, 152, 106, 8, 1, Black::kNone}, {0x1611, 152, 106, 8, 0, Black::kNone},
      {0x1612, 152, 106, 8, 0, Black::kNone}, {0x1800, 78, 60, 8, 1, Black::kAll},
  };
  const talvor::ModuleFile module(Session::DefaultModulePath());
  for (const Case& c : cases) {
    int bpp = 0, compression = -1;
    const talvor::Raster r = ReadBitmap(module, c.id, &bpp, &compression);
    const std::string what = "bitmap " + talvor::BitmapHexName(c.id);
    EXPECT_EQ(r.width, c.w) << what;
    EXPECT_EQ(r.height, c.h) << what;
    EXPECT_EQ(bpp, c.bpp) << what;
    EXPECT_EQ(compression, c.compression) << what;
    const int black = BlackPixels(r), all = c.w * c.h;
    switch (c.black) {
      case Black::kAll: EXPECT_EQ(black, all) << what; break;
      case Black::kNone: EXPECT_EQ(black, 0) << what; break;
      case Black::kSurround:
        EXPECT_GT(black, all / 5) << what;
        EXPECT_LT(black, all * 4 / 5) << what << ": the knob shows";
        EXPECT_EQ(r.rgba[0] | r.rgba[1] | r.rgba[2], 0) << what << ": corner";
        break;
    }
  }
}

TEST(ControlsGolden, TrimPushedUpAndDown) {
  struct Case {
    const char* name;
    int x, y;
  };
  for (const Case& c : {Case{"controls_trim_up", kTrimUpX, kTrimUpY}, Case{"controls_trim_down", kTrimDownX, kTrimDownY}}) {
    Session s(Session::DefaultModulePath());
    s.AddGauge(kTrim, 0, 0, 152, 106);  // the picture's own size, not the default width
    s.Click(kTrim, c.x, c.y);
    s.Run(1);
    ExpectMatchesGolden(s.RenderGauge(kTrim), c.name);
  }
}

}  // namespace
