// Behaviour that several gauges share, one table each: a failure of the
// electrical panel or the avionics hides the lights (and the trim grip's
// whole picture) and, once cleared, gives them back; and the
// power-up display test lasts six simulated seconds at any sim rate.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator/panel/session.h"
#include "gauges/audio/gma340_layout.h"
#include "gauges/controls/controls_layout.h"
#include "host/catalogue.h"
#include "tests/test_support.h"

namespace {

using talvor::Session;
using talvor::testing::kNaN;

struct Drawn {
  bool drawn;
  std::optional<int> frame;
  bool operator==(const Drawn& o) const { return drawn == o.drawn && frame == o.frame; }
};

std::vector<Drawn> Elements(const Session& s, const std::string& gauge) {
  std::vector<Drawn> out;
  for (int i = 1; i <= s.ElementCount(gauge); ++i) out.push_back({s.Element(gauge, i).drawn, s.Element(gauge, i).frame});
  return out;
}

TEST(SharedBehaviour, PanelAndAvionicsFailuresHideTheLightsUntilCleared) {
  const struct {
    const char* gauge;
    std::vector<uint32_t> keys;
    std::function<void(Session&)> prepare;  // once, after loading
    std::function<void(Session&)> act;      // before each update looked at
    bool face_stays = true;
  } kCases[] = {
      {"S_TEC55", {kFailElectricalPanel, kFailAvionics}, [](Session& s) { s.Run(120); }, [](Session&) {}},
      {"Davtron 803", {kFailElectricalPanel}, [](Session&) {}, [](Session&) {}},
      {"GMA340", {kFailElectricalPanel, kFailAvionics},
       [](Session& s) {
         s.Click("GMA340", gma340::kPilotKnob.x + gma340::kPilotKnob.w / 2,
                 gma340::kPilotKnob.y + gma340::kPilotKnob.h / 2);  // power on
         s.Run(1);
       },
       [](Session&) {}},
      // Each press shows the pushed rocker for one update.
      {"Elevator Trim", {kFailElectricalPanel}, [](Session&) {},
       [](Session& s) {
         s.Click("Elevator Trim", controls::kTrimNoseDown.x + controls::kTrimNoseDown.w / 2,
                 controls::kTrimNoseDown.y + controls::kTrimNoseDown.h / 2);
       }, false},
  };
  for (const auto& c : kCases) {
    for (uint32_t key : c.keys) {
      SCOPED_TRACE(std::string(c.gauge) + ", failure " + std::to_string(key));
      Session s(Session::DefaultModulePath());
      s.AddGauge(c.gauge);
      c.prepare(s);
      c.act(s);
      s.Run(1);
      const std::vector<Drawn> before = Elements(s, c.gauge);
      ASSERT_GT(before.size(), 1u);
      bool any_shown = false;
      for (size_t i = 1; i < before.size(); ++i) any_shown = any_shown || before[i].drawn;
      ASSERT_TRUE(any_shown) << "nothing for the failure to hide";

      s.SetFailure(key, true);
      c.act(s);
      s.Run(1);
      EXPECT_EQ(s.Element(c.gauge, 1).drawn, c.face_stays) << "the face";
      for (int i = 2; i <= s.ElementCount(c.gauge); ++i) EXPECT_FALSE(s.Element(c.gauge, i).drawn) << "element " << i;

      s.SetFailure(key, false);
      c.act(s);
      s.Run(1);
      EXPECT_TRUE(Elements(s, c.gauge) == before) << "cleared, the gauge shows what it showed before";
    }
  }
}

// The pass (update) at which the display test's pattern hides, 0 when it
// still shows after `limit` passes; the pattern shows on every earlier pass.
int PassThatEndsTest(Session& s, const std::string& gauge, int pattern, int limit = 1000) {
  for (int pass = 1; pass <= limit; ++pass) {
    s.Run(1);
    const std::optional<int> frame = s.Element(gauge, pattern).frame;
    if (!frame) return pass;
    EXPECT_EQ(*frame, 0) << "pass " << pass;
  }
  return 0;
}

TEST(SharedBehaviour, DisplayTestLastsSixSimulatedSecondsAtAnySimRate) {
  // The rate in quarters, truncated: six seconds are 6 x 72 quarter-passes.
  const struct {
    double rate;
    int ending_pass;  // 0: never ends
  } kRates[] = {
      {1.0, 108}, {2.0, 54}, {4.0, 27}, {0.5, 216}, {0.25, 432}, {108.0, 1},
      {1.5, 72},  // rate4 6: 6 x 72 / 72 = 6 seconds
      {0.2, 0}, {0.0, 0}, {kNaN, 0},
  };
  const struct {
    const char* gauge;
    int pattern;  // the pattern's place in drawing order
  } kGauges[] = {{"S_TEC55", 7}, {"jovAltPreselector", 13}};
  for (const auto& g : kGauges) {
    for (const auto& r : kRates) {
      SCOPED_TRACE(std::string(g.gauge) + ", sim rate " + std::to_string(r.rate));
      Session s(Session::DefaultModulePath());
      s.Set(VarAvionicsMaster, 1.0);
      s.Set(VarSimRate, r.rate);
      s.AddGauge(g.gauge);
      EXPECT_EQ(PassThatEndsTest(s, g.gauge, g.pattern), r.ending_pass);
    }
  }
}

}  // namespace
