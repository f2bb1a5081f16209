// S_TEC55 driven through the emulator: its buttons and knob, the NAV cycle,
// the power-up display test, the annunciators and the vertical-speed readout,
// plus what a host shows and draws from its records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/panel/elements.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/golden.h"
#include "tests/test_support.h"

namespace {

using talvor::SentEvent;
using talvor::Session;

constexpr char kGauge[] = "S_TEC55";

// Elements by their place in drawing order.
enum StecElement {
  kFace = 1,
  kSign,
  kHundreds,
  kThousands,
  kGpss,
  kRev,
  kPattern,
  kVs,
  kGs,
  kAlt,
  kApr,
  kNav,
  kRdy,
  kHdg,
};
constexpr int kElementCount = kHdg;

// Face pixels inside each mouse area.
struct Spot {
  const char* name;
  int x, y;
};
constexpr Spot kHdgButton{"HDG", 50, 87};
constexpr Spot kNavButton{"NAV", 119, 90};
constexpr Spot kKnobRight{"VS knob, right half", 463, 90};
constexpr Spot kKnobLeft{"VS knob, left half", 438, 90};

using talvor::testing::kInf;
using talvor::testing::kNaN;
constexpr std::optional<int> kHidden = std::nullopt;

class Stec55 : public ::testing::Test {
 protected:
  Stec55() { Reload(); }

  // A freshly loaded module with one S_TEC55: the test not yet run, the NAV
  // cycle at its start. One session drives the module at a time.
  void Reload() {
    session_.reset();
    session_.emplace(Session::DefaultModulePath());
    session_->AddGauge(kGauge);
  }

  Session& session() { return *session_; }
  std::optional<int> Frame(int element) const { return session_->Element(kGauge, element).frame; }
  void Click(const Spot& s) { session_->Click(kGauge, s.x, s.y); }
  // The module's record of an element, by its place in drawing order.
  const ELEMENT_HEADER* ElementRecord(int element) const {
    const GAUGEHDR* h = session_->GaugeHeader(kGauge);
    const std::vector<ELEMENT_HEADER*> order = talvor::DrawingOrder(*h->elements, kGauge);
    return element >= 1 && element <= static_cast<int>(order.size()) ? order[static_cast<size_t>(element - 1)] : nullptr;
  }

  // Runs one pass at a time; returns the pass on which the test pattern
  // disappears, or 0 when it still shows after `limit` passes.
  int PassThatEndsTest(int limit = 1000) {
    for (int pass = 1; pass <= limit; ++pass) {
      session_->Run(1);
      if (Frame(kPattern) == kHidden) return pass;
      EXPECT_EQ(Frame(kPattern), 0) << "pass " << pass;
    }
    return 0;
  }

  // While the test runs the pattern shows and every annunciator is lit.
  void ExpectRunningTest() {
    EXPECT_EQ(Frame(kPattern), 0);
    for (int e : {kGpss, kRev, kVs, kGs, kAlt, kApr, kNav, kRdy, kHdg}) EXPECT_EQ(Frame(e), 1) << "element " << e;
  }

  std::optional<Session> session_;
};

TEST_F(Stec55, ModeButtonsAndKnobSendOneEventEachWhateverThePower) {
  const struct {
    Spot spot;
    uint32_t event;
  } kPresses[] = {
      {kHdgButton, EvtApHeadingHold},
      {{"APR", 183, 90}, EvtApApproachHold},
      {{"REV", 251, 90}, EvtApBackCourseHold},
      {{"ALT", 316, 90}, EvtApAltitudeHold},
      {{"VS", 383, 90}, EvtApVsHold},
      {kKnobRight, EvtApVsRefInc},
      {kKnobLeft, EvtApVsRefDec},
      {{"knob, last column of the left half", 450, 68}, EvtApVsRefDec},
      {{"knob, first column of the right half", 451, 112}, EvtApVsRefInc},
  };
  // Power on with the display test running, then power off.
  for (double power : {1.0, 0.0}) {
    session().Set(VarAvionicsMaster, power);
    session().Run(1);
    for (const auto& p : kPresses) {
      SCOPED_TRACE(std::string(p.spot.name) + " with power " + std::to_string(power));
      Click(p.spot);
      EXPECT_EQ(session().TakeEvents(), (std::vector<SentEvent>{{p.event, 0}}));
    }
  }
  // Between the buttons nothing answers.
  session().Click(kGauge, 90, 90);
  EXPECT_TRUE(session().TakeEvents().empty());
}

TEST_F(Stec55, KnobRepeatsWhileHeldAndButtonsDoNot) {
  const struct {
    Spot spot;
    int updates;
    uint32_t event;
    size_t calls;
  } kHolds[] = {
      {kKnobRight, 5, EvtApVsRefInc, 6},  // the click, then one repeat per update
      {kKnobLeft, 3, EvtApVsRefDec, 4},
      {kHdgButton, 5, EvtApHeadingHold, 1},
  };
  for (const auto& h : kHolds) {
    SCOPED_TRACE(h.spot.name);
    session().Hold(kGauge, h.spot.x, h.spot.y, h.updates);
    EXPECT_EQ(session().TakeEvents(), std::vector<SentEvent>(h.calls, SentEvent{h.event, 0}));
  }
}

TEST_F(Stec55, NavButtonStepsItsOwnCycleWhateverTheHostReports) {
  const struct {
    double host_nav;       // what the host reports before the press
    bool power_cycle;      // avionics off for a pass before the press
    std::vector<SentEvent> sent;
  } kPresses[] = {
      {0, false, {{EvtApNavHoldOn, 0}}},
      {0, false, {{EvtGpsDrivesNavToggle, 0}}},  // the host has left NAV meanwhile
      {1, true, {{EvtApNavHoldOff, 0}, {EvtGpsDrivesNavToggle, 0}}},
      {1, false, {{EvtApNavHoldOn, 0}}},  // the host already in NAV: the cycle still restarts
      {0, true, {{EvtGpsDrivesNavToggle, 0}}},
  };
  int n = 0;
  for (const auto& p : kPresses) {
    SCOPED_TRACE("press " + std::to_string(++n));
    if (p.power_cycle) {
      session().Set(VarAvionicsMaster, 0.0);
      session().Run(1);
      session().Set(VarAvionicsMaster, 1.0);
    }
    session().Set(VarApNavLock, p.host_nav);
    session().Set(VarGpsDrivesNav, p.host_nav);
    session().Run(1);
    Click(kNavButton);
    EXPECT_EQ(session().TakeEvents(), p.sent);
  }
}

// The test's length at each sim rate, and what a failure hides: tests/gauges/shared_behaviour_test.cpp.
TEST_F(Stec55, SlowRateHoldsTheTestUntilTheRateRises) {
  session().Set(VarSimRate, 0.1);
  session().Run(500);
  ExpectRunningTest();
  session().Set(VarSimRate, 1.0);
  // 501 passes counted at rate4 4: 27 seconds, the test ends at once.
  EXPECT_EQ(PassThatEndsTest(), 1);
}

TEST_F(Stec55, AvionicsReadingZeroRestartsTheTest) {
  const struct {
    const char* what;
    int passes_before;
    double off;
    int off_passes;
  } kDrops[] = {
      {"one pass off mid-test", 50, 0.0, 1},
      {"one pass off after the test", 200, 0.0, 1},
      {"off for a while after the test", 200, 0.0, 5},
      {"half power counts as off", 50, 0.5, 300},
      {"a fraction below zero truncates to off", 200, -0.9, 1},
      {"NaN counts as off", 200, kNaN, 2},
  };
  for (const auto& d : kDrops) {
    SCOPED_TRACE(d.what);
    Reload();
    session().Run(d.passes_before);
    session().Set(VarAvionicsMaster, d.off);
    session().Run(d.off_passes);
    // While off the callbacks give a running test's values (the host hides
    // the icons through their failure lists). In the first pass off after the
    // test had ended, the elements drawn before RDY still saw it ended.
    if (d.off_passes > 1) ExpectRunningTest();
    EXPECT_EQ(Frame(kRdy), 1);
    EXPECT_EQ(Frame(kHdg), 1);
    session().Set(VarAvionicsMaster, 1.0);
    EXPECT_EQ(PassThatEndsTest(), 108) << "the test runs in full again";
  }
}

TEST_F(Stec55, InstancesShareOneTest) {
  session().AddGauge(kGauge, 0, 200);
  session().Run(53);  // 106 passes, two an update
  EXPECT_EQ(Frame(kPattern), 0);
  // The second instance makes the 108th pass of the 54th update; the first
  // sees the test ended at the next.
  session().Run(2);
  EXPECT_EQ(Frame(kPattern), kHidden);
}

TEST_F(Stec55, AnnunciatorsAreLitThroughTheTestThenFollowTheHost) {
  const struct {
    uint32_t token;
    int element;
    double value;
  } kLights[] = {
      {VarApHeadingLock, kHdg, 1},    {VarApNavLock, kNav, 0},  {VarApApproachLock, kApr, 1},
      {VarApBackCourseLock, kRev, 0}, {VarApAltitudeLock, kAlt, 1}, {VarApGlideslopeLock, kGs, 0},
      {VarApVsLock, kVs, 1},          {VarGpsDrivesNav, kGpss, 0},
  };
  for (const auto& l : kLights) session().Set(l.token, l.value);
  session().Run(107);
  ExpectRunningTest();

  // The pass that ends the test: the annunciators drawn after the pattern
  // follow the host at once, GPSS and REV (drawn before it) from the next pass.
  session().Run(1);
  EXPECT_EQ(Frame(kPattern), kHidden);
  EXPECT_EQ(Frame(kRdy), 1);
  EXPECT_EQ(Frame(kGpss), 1);
  EXPECT_EQ(Frame(kRev), 1);
  for (const auto& l : kLights) {
    if (l.element > kPattern) { EXPECT_EQ(Frame(l.element), static_cast<int>(l.value)) << "element " << l.element; }
  }
  session().Run(1);
  for (const auto& l : kLights) EXPECT_EQ(Frame(l.element), static_cast<int>(l.value)) << "element " << l.element;

  for (const auto& l : kLights) session().Set(l.token, 1 - l.value);
  session().Run(1);
  for (const auto& l : kLights) EXPECT_EQ(Frame(l.element), static_cast<int>(1 - l.value)) << "element " << l.element;
}

TEST_F(Stec55, ReadoutShowsTheReferenceInHundreds) {
  const struct {
    double fpm;
    std::optional<int> sign, thousands, hundreds;  // sign: 0 blank, 1 plus, 2 minus
  } kRows[] = {
      {100, 1, kHidden, 1},
      {-100, 2, kHidden, 1},
      {99, 0, kHidden, 0},
      {0, 0, kHidden, 0},
      {-0.0, 0, kHidden, 0},
      {1500, 1, 1, 5},
      {-700, 2, kHidden, 7},
      {1900, 1, 1, 9},
      {2000, 1, 2, 0},
      {-2300, 2, 2, 3},
      {3900, 1, 3, 9},
      {-3900, 2, 3, 9},
      {1000, 1, 1, 0},
      {-99.5, 0, kHidden, 0},
      // A hair above -100 rounds to -100 as a float: the sign is hidden.
      {-99.9999999, kHidden, kHidden, 1},
      // Not whole hundreds: the whole hundreds' last digit.
      {950, 1, kHidden, 9},
      {-950, 2, kHidden, 9},
      {1950, 1, 1, 9},
      {2999, 1, 2, 9},
      {150, 1, kHidden, 1},
      // 4000 and more: the digits go on; from 10000 they stay at 9 9.
      {4000, 1, 4, 0},
      {4500, 1, 4, 5},
      {-5600, 2, 5, 6},
      {9900, 1, 9, 9},
      {12300, 1, 9, 9},
      {-1e300, 2, 9, 9},
      {kInf, 1, 9, 9},
      {kNaN, kHidden, kHidden, kHidden},
  };
  session().Run(120);
  for (const auto& r : kRows) {
    SCOPED_TRACE("VarApVsRef " + std::to_string(r.fpm));
    session().Set(VarApVsRef, r.fpm);
    session().Run(1);
    EXPECT_EQ(Frame(kSign), r.sign);
    EXPECT_EQ(Frame(kThousands), r.thousands);
    EXPECT_EQ(Frame(kHundreds), r.hundreds);
  }
}

TEST_F(Stec55, GoldenDuringAndAfterTheTest) {
  session().Set(VarApVsRef, -700);
  session().Run(20);
  ExpectMatchesGolden(session().RenderGauge(kGauge), "stec55_self_test");

  session().Set(VarApVsRef, 1500);
  session().Set(VarApHeadingLock, 1);
  session().Set(VarApAltitudeLock, 1);
  session().Set(VarGpsDrivesNav, 1);
  session().Set(VarApNavLock, 1);
  session().Run(100);
  ExpectMatchesGolden(session().RenderGauge(kGauge), "stec55_after_test");
}

// What a host shows and draws from the records, checked for what it means:
// the help at each control names what its click does, the pointer says which
// way the knob turns, the default size draws the face pixel for pixel, and
// the lights are cut out of black so the face shows around them.
TEST_F(Stec55, EachControlsHelpAndPointerSayWhatItsClickDoes) {
  const struct {
    Spot spot;
    const char* help;  // a word of the help text the host shows there
    int cursor;
    uint32_t event;    // what the click sends
  } kControls[] = {
      {kHdgButton, "(HDG)", kCursorHand, EvtApHeadingHold},
      {{"APR", 183, 90}, "(APR)", kCursorHand, EvtApApproachHold},
      {{"REV", 251, 90}, "(REV)", kCursorHand, EvtApBackCourseHold},
      {{"ALT", 316, 90}, "(ALT)", kCursorHand, EvtApAltitudeHold},
      {{"VS", 383, 90}, "(VS)", kCursorHand, EvtApVsHold},
      {kKnobRight, "vertical-speed reference", kCursorUpArrow, EvtApVsRefInc},
      {kKnobLeft, "vertical-speed reference", kCursorDownArrow, EvtApVsRefDec},
  };
  for (const auto& c : kControls) {
    SCOPED_TRACE(c.spot.name);
    EXPECT_NE(session().TooltipAt(kGauge, c.spot.x, c.spot.y).find(c.help), std::string::npos)
        << session().TooltipAt(kGauge, c.spot.x, c.spot.y);
    EXPECT_EQ(session().CursorAt(kGauge, c.spot.x, c.spot.y), c.cursor);
    Click(c.spot);
    EXPECT_EQ(session().TakeEvents(), (std::vector<SentEvent>{{c.event, 0}}));
  }
  // NAV steps a cycle of its own (see below); its help names it all the same.
  EXPECT_NE(session().TooltipAt(kGauge, kNavButton.x, kNavButton.y).find("(NAV)"), std::string::npos);
  EXPECT_EQ(session().CursorAt(kGauge, kNavButton.x, kNavButton.y), kCursorHand);
  // Between the buttons: no help, no pointer.
  EXPECT_EQ(session().TooltipAt(kGauge, 90, 90), "");
  EXPECT_EQ(session().CursorAt(kGauge, 90, 90), kCursorNone);
}

TEST_F(Stec55, FaceAtItsOwnSizeSmoothedWhenScaledAndLightsCutOutOfBlack) {
  const talvor::InstanceInfo info = session().Info(session().Instance(kGauge));
  EXPECT_EQ(info.width, info.face_width);
  EXPECT_EQ(info.height, info.face_height);
  for (int e = 1; e <= kElementCount; ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    const ELEMENT_HEADER* h = ElementRecord(e);
    ASSERT_NE(h, nullptr);
    // Every element is redrawn as it changes; none is bright at night.
    EXPECT_EQ(h->image_flags & (kImageErase | kImageBright), kImageErase);
    EXPECT_EQ(h->image_flags & kImageTransparent, kImageTransparent);
    // The face is smoothed when a panel scales it; the lights' sharp
    // legends are not.
    EXPECT_EQ((h->image_flags & kImageBilinear) != 0, e == kFace);
  }
}

// The panel's and the avionics' failures hide the lights (see the shared
// behaviour tests); the engine's, the pitot-static system's and the airspeed
// indicator's have nothing to do with an autopilot and touch nothing.
TEST_F(Stec55, OtherFailuresTouchNothing) {
  for (uint32_t key : {kFailEngine, kFailPitotStatic, kFailAirspeed}) session().SetFailure(key, true);
  session().Run(1);
  for (int e = 1; e <= kElementCount; ++e) EXPECT_EQ(session().Element(kGauge, e).failure_action, 0u) << "element " << e;
}

}  // namespace
