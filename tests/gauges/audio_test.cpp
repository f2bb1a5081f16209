// GMA340 driven through the emulator as the host drives it: power,
// sensitivity, the selectors, the panel's own switches, the marker test and
// lamps, failures, what a host draws and shows from its records, and its
// artwork.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "emulator/pictures/bmp.h"
#include "emulator/panel/elements.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/session.h"
#include "gauges/audio/gma340_layout.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/golden.h"
#include "tests/test_support.h"

namespace {

using talvor::SentEvent;
using talvor::Session;

constexpr char kGauge[] = "GMA340";
constexpr char kInner[] = "Sound\\Innermk.wav";
constexpr char kOuter[] = "Sound\\Outermk.wav";
constexpr char kMiddle[] = "Sound\\Middmk.wav";

// The seventeen areas in list order, with their boxes on the face.
enum Area { kPilotKnob, kSens, kTest, kNav1, kNav2, kCom1, kCom2, kMkr, kDme, kAdf, kComBoth,
            kCom1Mic, kCom2Mic, kSpkr, kIcsPilot, kPa, kIcsCrew, kAreaCount };
const PIXBOX kBoxes[kAreaCount] = {
    gma340::kPilotKnob,   gma340::kSens,        gma340::kTest,        gma340::kNav1.area,   gma340::kNav2.area,
    gma340::kCom1.area,   gma340::kCom2.area,   gma340::kMkrMute.area, gma340::kDme.area,   gma340::kAdf.area,
    gma340::kComBoth.area, gma340::kCom1Mic.area, gma340::kCom2Mic.area, gma340::kSpkr.area, gma340::kIcsPilot.area,
    gma340::kPa.area,     gma340::kIcsCrew.area,
};

// Elements by their place in drawing order.
enum Element { kFace = 1, kHiLo, kNav1Led, kNav2Led, kCom1Led, kCom2Led, kMkrLed, kDmeLed, kAdfLed, kComBothLed,
               kPowerLamp, kLampA, kLampO, kLampM, kCom1MicLight, kCom2MicLight, kSpkrLight, kIcsPilotLight,
               kPaLight, kIcsCrewLight, kElementCount = kIcsCrewLight };

struct Selector {
  Area area;
  uint32_t event;
  uint32_t token;
  Element led;
};
const Selector kSelectors[] = {
    {kNav1, EvtAudioNav1, VarAudioNav1, kNav1Led},       {kNav2, EvtAudioNav2, VarAudioNav2, kNav2Led},
    {kCom1, EvtAudioCom1, VarAudioCom1, kCom1Led},       {kCom2, EvtAudioCom2, VarAudioCom2, kCom2Led},
    {kMkr, EvtAudioMarker, VarAudioMarker, kMkrLed},     {kDme, EvtAudioDme, VarAudioDme, kDmeLed},
    {kAdf, EvtAudioAdf, VarAudioAdf, kAdfLed},           {kComBoth, EvtAudioComBoth, VarAudioComBoth, kComBothLed},
};

struct LocalSwitch {
  Area area;
  Element light;
  bool at_load;
};
const LocalSwitch kLocalSwitches[] = {
    {kCom1Mic, kCom1MicLight, true}, {kCom2Mic, kCom2MicLight, false}, {kSpkr, kSpkrLight, true},
    {kIcsPilot, kIcsPilotLight, true}, {kPa, kPaLight, false},         {kIcsCrew, kIcsCrewLight, false},
};

// One session with the panel on it, freshly loaded: the module's initial state.
class Gma340 {
 public:
  Gma340() : s(Session::DefaultModulePath()) {
    s.AddGauge(kGauge, 0, 0, gma340::kFace.w, gma340::kFace.h);
    s.Run(1);
  }

  void Press(Area a) {
    const PIXBOX& b = kBoxes[a];
    s.Click(kGauge, b.x + b.w / 2, b.y + b.h / 2);
  }
  // Presses, then one update to show the result.
  void PressAndRun(Area a) {
    Press(a);
    s.Run(1);
  }
  std::optional<int> Frame(Element e) const { return s.Element(kGauge, e).frame; }
  bool Lit(Element e) const { return Frame(e) == 0; }
  std::vector<SentEvent> Events() {
    std::vector<SentEvent> out;
    for (const SentEvent& e : s.TakeEvents()) out.push_back({e.event, e.value});
    return out;
  }
  std::vector<std::string> Sounds() {
    std::vector<std::string> out;
    for (const talvor::PlayedSound& p : s.TakeSounds()) {
      EXPECT_EQ(p.flags, 1u) << p.name << " plays asynchronously";
      out.push_back(p.name);
    }
    return out;
  }
  // Which of A, O, M are lit, as a word ("", "A", "AO", ...).
  std::string Lamps() const {
    std::string lit;
    if (Lit(kLampA)) lit += 'A';
    if (Lit(kLampO)) lit += 'O';
    if (Lit(kLampM)) lit += 'M';
    return lit;
  }

  Session s;
};

// -- power and sensitivity --

TEST(Gma340Power, OffShowsDarkLedsAndNothingElse) {
  Gma340 g;
  for (const Selector& sel : kSelectors) g.s.Set(sel.token, 1.0);
  g.s.Set(VarMarkerBeacon, 1.0);
  g.Press(kSens);
  g.s.Run(1);
  for (const Selector& sel : kSelectors) {
    EXPECT_EQ(g.Frame(sel.led), 0) << "LED " << sel.led << " dark, not hidden";
    EXPECT_EQ(g.s.Element(kGauge, sel.led).value, 0.0);
  }
  for (const Element e : {kHiLo, kPowerLamp, kLampA, kLampO, kLampM, kCom1MicLight, kCom2MicLight, kSpkrLight,
                          kIcsPilotLight, kPaLight, kIcsCrewLight}) {
    EXPECT_EQ(g.Frame(e), std::nullopt) << "element " << e;
  }
  EXPECT_TRUE(g.s.Element(kGauge, kFace).drawn);
}

TEST(Gma340Power, OnShowsTheStateAtLoad) {
  Gma340 g;
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Frame(kPowerLamp), 0);
  EXPECT_EQ(g.Frame(kHiLo), 0) << "LO";
  for (const LocalSwitch& sw : kLocalSwitches) {
    EXPECT_EQ(g.Lit(sw.light), sw.at_load) << "light " << sw.light;
  }
  EXPECT_EQ(g.Lamps(), "");
  for (const Selector& sel : kSelectors) EXPECT_EQ(g.Frame(sel.led), 0);
  EXPECT_TRUE(g.Events().empty());
  EXPECT_TRUE(g.Sounds().empty());
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Frame(kPowerLamp), std::nullopt);
}

// SENS works powered or not; switching off always returns LO, switching on
// restores nothing.
TEST(Gma340Power, SensitivityFlipsUnpoweredAndPowerOffReturnsLo) {
  Gma340 g;
  g.PressAndRun(kSens);
  EXPECT_EQ(g.Frame(kHiLo), std::nullopt);
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Frame(kHiLo), 1) << "HI, flipped while off";
  g.PressAndRun(kPilotKnob);
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Frame(kHiLo), 0) << "off returned LO";
  g.PressAndRun(kSens);
  EXPECT_EQ(g.Frame(kHiLo), 1);
  g.PressAndRun(kSens);
  EXPECT_EQ(g.Frame(kHiLo), 0);
  EXPECT_TRUE(g.Events().empty());
}

// -- selectors and local switches --

TEST(Gma340Selectors, SendOneEventOnlyWhenPowered) {
  for (const Selector& sel : kSelectors) {
    Gma340 g;
    g.PressAndRun(sel.area);
    EXPECT_TRUE(g.Events().empty()) << "area " << sel.area << " unpowered";
    EXPECT_EQ(g.s.Get(sel.token), 0.0);

    g.PressAndRun(kPilotKnob);
    g.PressAndRun(sel.area);
    EXPECT_EQ(g.Events(), (std::vector<SentEvent>{{sel.event, 0}})) << "area " << sel.area;
    EXPECT_EQ(g.s.Get(sel.token), 1.0) << "the host selected it";
    EXPECT_EQ(g.Frame(sel.led), 1) << "lit strip";
    for (const Selector& other : kSelectors) {
      if (other.led != sel.led) { EXPECT_EQ(g.Frame(other.led), 0) << "LED " << other.led; }
    }
    g.PressAndRun(kPilotKnob);
    EXPECT_EQ(g.Frame(sel.led), 0) << "dark while off, the host's selection kept";
    EXPECT_EQ(g.s.Get(sel.token), 1.0);
  }
}

// The host's value passes unchanged while on; what it draws for other values
// is the host's affair.
TEST(Gma340Selectors, LedPassesTheHostsValueWhilePowered) {
  Gma340 g;
  g.PressAndRun(kPilotKnob);
  for (const double v : {0.0, 1.0, 0.5, 7.0, -1.0}) {
    g.s.Set(VarAudioDme, v);
    g.s.Run(1);
    EXPECT_EQ(g.s.Element(kGauge, kDmeLed).value, v);
  }
}

TEST(Gma340LocalSwitches, FlipOnlyWhenPoweredAndSurviveAPowerCycle) {
  for (const LocalSwitch& sw : kLocalSwitches) {
    Gma340 g;
    g.PressAndRun(sw.area);  // unpowered: ignored
    g.PressAndRun(kPilotKnob);
    EXPECT_EQ(g.Lit(sw.light), sw.at_load) << "area " << sw.area;
    g.PressAndRun(sw.area);
    EXPECT_EQ(g.Lit(sw.light), !sw.at_load) << "area " << sw.area;
    g.PressAndRun(kPilotKnob);
    EXPECT_FALSE(g.Lit(sw.light));
    g.PressAndRun(kPilotKnob);
    EXPECT_EQ(g.Lit(sw.light), !sw.at_load) << "kept through the power cycle";
    for (const LocalSwitch& other : kLocalSwitches) {
      if (other.light != sw.light) { EXPECT_EQ(g.Lit(other.light), other.at_load) << "light " << other.light; }
    }
    EXPECT_TRUE(g.Events().empty()) << "the panel keeps these to itself";
  }
}

// COM3, COM3 MIC and the COPILOT knob have no area.
TEST(Gma340, UnwiredControlsDoNothing) {
  Gma340 g;
  g.PressAndRun(kPilotKnob);
  for (const auto& [x, y] : {std::pair{222, 23}, std::pair{222, 68}, std::pair{460, 64}}) {
    EXPECT_EQ(g.s.CursorAt(kGauge, x, y), kCursorNone);
    g.s.Click(kGauge, x, y);
  }
  g.s.Run(1);
  EXPECT_TRUE(g.Events().empty());
  for (const LocalSwitch& sw : kLocalSwitches) EXPECT_EQ(g.Lit(sw.light), sw.at_load);
  EXPECT_EQ(g.Frame(kPowerLamp), 0);
}

// -- marker test and lamps --

TEST(Gma340Marker, TestStepsThroughTheThreeTones) {
  Gma340 g;
  g.PressAndRun(kTest);
  EXPECT_TRUE(g.Sounds().empty()) << "unpowered";
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Lamps(), "") << "the step stayed at 0";

  struct Step {
    std::vector<std::string> sounds;
    const char* lamps;
  };
  const Step steps[] = {{{kInner}, "A"}, {{kOuter}, "O"}, {{kMiddle}, "M"}, {{}, ""}, {{kInner}, "A"}};
  for (const Step& step : steps) {
    g.PressAndRun(kTest);
    EXPECT_EQ(g.Sounds(), step.sounds);
    EXPECT_EQ(g.Lamps(), step.lamps);
    g.s.Run(3);
    EXPECT_EQ(g.Lamps(), step.lamps) << "held between clicks";
  }
  EXPECT_TRUE(g.Events().empty());
}

// The step holds while off, unchanged by TEST, and shows again at power-on
// without a tone.
TEST(Gma340Marker, StepSurvivesAPowerCycle) {
  Gma340 g;
  g.PressAndRun(kPilotKnob);
  g.PressAndRun(kTest);
  g.PressAndRun(kTest);
  g.Sounds();
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Lamps(), "");
  g.PressAndRun(kTest);
  g.PressAndRun(kPilotKnob);
  EXPECT_EQ(g.Lamps(), "O");
  EXPECT_TRUE(g.Sounds().empty());
}

// Beacon 1 outer (O), 2 middle (M), 3 inner (A), compared exactly; a test
// step lights its lamp beside the beacon's.
TEST(Gma340Marker, LampsByExactBeaconValueAndTestStep) {
  struct Case {
    double beacon;
    int test_clicks;
    const char* lamps;
  };
  using talvor::testing::kNaN;
  const Case cases[] = {
      {0.0, 0, ""},  {1.0, 0, "O"},        {2.0, 0, "M"},   {3.0, 0, "A"},     {2.5, 0, ""},
      {4.0, 0, ""},  {1.0000000001, 0, ""}, {-1.0, 0, ""},  {kNaN, 0, ""},      {1.0, 1, "AO"},
      {1.0, 2, "O"}, {3.0, 3, "AM"},       {2.0, 3, "M"},   {kNaN, 2, "O"},
  };
  for (const Case& c : cases) {
    Gma340 g;
    g.PressAndRun(kPilotKnob);
    for (int i = 0; i < c.test_clicks; ++i) g.Press(kTest);
    g.s.Set(VarMarkerBeacon, c.beacon);
    g.s.Run(1);
    EXPECT_EQ(g.Lamps(), c.lamps) << "beacon " << c.beacon << ", " << c.test_clicks << " TEST clicks";
    g.PressAndRun(kPilotKnob);
    EXPECT_EQ(g.Lamps(), "") << "unpowered, beacon " << c.beacon;
  }
}

// -- failures --

// -- records --

// What a host draws and shows from the records, beyond what the tests above
// read: the face at its own size, smoothed when scaled; every light cut out
// of black, sharp, and glowing at night (not dimmed); the face never failing
// and only the panel's and avionics' failures touching the lights; and over
// every control a hand, no help text, and one press however long it is held.
TEST(Gma340, WhatAHostDrawsAndShowsOfTheFaceLightsAndControls) {
  Session s(Session::DefaultModulePath());
  s.AddGauge(kGauge);
  const talvor::InstanceInfo info = s.Info(s.Instance(kGauge));
  EXPECT_EQ(info.width, info.face_width);
  EXPECT_EQ(info.height, info.face_height);

  ASSERT_EQ(s.ElementCount(kGauge), kElementCount);
  const GAUGEHDR* h = s.GaugeHeader(kGauge);
  const std::vector<ELEMENT_HEADER*> order = talvor::DrawingOrder(*h->elements, kGauge);
  constexpr uint32_t kDrawn = kImageTransparent | kImageErase | kImageBright | kImageBilinear;
  EXPECT_EQ(order[0]->image_flags & kDrawn, kImageTransparent | kImageErase | kImageBilinear) << "the face";
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(order[i]->image_flags & kDrawn, kImageTransparent | kImageErase | kImageBright) << "element " << i + 1;
  }

  s.Click(kGauge, kBoxes[kPilotKnob].x + 5, kBoxes[kPilotKnob].y + 5);  // power on
  s.Run(1);
  for (uint32_t key : {kFailEngine, kFailPitotStatic, kFailAirspeed}) s.SetFailure(key, true);
  s.Run(1);
  for (int e = kFace; e <= kElementCount; ++e) EXPECT_EQ(s.Element(kGauge, e).failure_action, 0u) << "element " << e;
  for (uint32_t key : {kFailEngine, kFailPitotStatic, kFailAirspeed}) s.SetFailure(key, false);
  for (uint32_t key : {kFailElectricalPanel, kFailAvionics}) {
    s.SetFailure(key, true);
    s.Run(1);
    EXPECT_TRUE(s.Element(kGauge, kFace).drawn) << "the face under failure " << key;
    s.SetFailure(key, false);
  }

  for (int a = 0; a < kAreaCount; ++a) {
    SCOPED_TRACE("area " + std::to_string(a + 1));
    const PIXBOX& b = kBoxes[a];
    const int x = b.x + b.w / 2, y = b.y + b.h / 2;
    EXPECT_EQ(s.CursorAt(kGauge, x, y), kCursorHand);
    EXPECT_EQ(s.TooltipAt(kGauge, x, y), "");
  }
  // Held for five updates: a selector sends one event, a switch flips once.
  s.Hold(kGauge, kBoxes[kDme].x + 5, kBoxes[kDme].y + 5, 5);
  EXPECT_EQ(s.TakeEvents().size(), 1u);
  s.Run(1);
  const std::optional<int> before = s.Element(kGauge, kSpkrLight).frame;
  s.Hold(kGauge, kBoxes[kSpkr].x + 5, kBoxes[kSpkr].y + 5, 5);
  s.Run(1);
  EXPECT_NE(s.Element(kGauge, kSpkrLight).frame, before);
}

// -- artwork --

TEST(Gma340Artwork, SizesDepthsAndNoPureBlack) {
  using gauge::Bitmap;
  const Bitmap hilo = gma340::kHiLo.bitmap;
  const Bitmap cases[] = {gma340::kFace,          hilo,  {hilo.id + 1, 1, hilo.w, hilo.h}, gma340::kPowerLamp.bitmap,
                          gma340::kSelectorLed,   gma340::kToggleLed,    gma340::kMarkerA.bitmap,
                          gma340::kMarkerO.bitmap, gma340::kMarkerM.bitmap};
  const talvor::ModuleFile module(Session::DefaultModulePath());
  for (const Bitmap& c : cases) {
    const talvor::BitmapBytes bytes = module.ReadBitmap(c.id);
    const size_t info = bytes.has_file_header ? 14 : 0;
    ASSERT_GT(bytes.data.size(), info + 20);
    const std::string what = "bitmap " + talvor::BitmapHexName(c.id);
    EXPECT_EQ(bytes.data[info + 14] | bytes.data[info + 15] << 8, 24) << what;
    const talvor::Raster r = bytes.has_file_header ? talvor::DecodeBmp(bytes.data.data(), bytes.data.size())
                                                   : talvor::DecodeDib(bytes.data.data(), bytes.data.size());
    EXPECT_EQ(r.width, c.w) << what;
    EXPECT_EQ(r.height, c.h) << what;
    int black = 0;
    for (size_t p = 0; p < r.rgba.size(); p += 4) black += (r.rgba[p] | r.rgba[p + 1] | r.rgba[p + 2]) == 0;
    EXPECT_EQ(black, 0) << what << ": transparency would leave a hole";
  }
}

TEST(Gma340Golden, OnWithLamps) {
  Gma340 g;
  g.PressAndRun(kPilotKnob);
  g.PressAndRun(kSens);
  g.PressAndRun(kCom1);
  g.PressAndRun(kNav1);
  g.PressAndRun(kPa);
  g.PressAndRun(kTest);  // lamp A
  g.s.Set(VarMarkerBeacon, 1.0);  // lamp O
  g.s.Run(1);
  ASSERT_EQ(g.Lamps(), "AO");
  ExpectMatchesGolden(g.s.RenderGauge(kGauge), "audio_on_lamps");
}

}  // namespace
