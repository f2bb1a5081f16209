// Airspeed: what a host reads of its records, the needle, the GPS binding and
// the ground-speed tooltip, driven through the emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "emulator/panel/session.h"
#include "gauges/airspeed/airspeed_layout.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/golden.h"

namespace {

const char kGauge[] = "Airspeed";
constexpr int kNeedle = 2;  // drawing order: face, needle

struct Fixture : ::testing::Test {
  talvor::Session session{talvor::Session::DefaultModulePath()};
  void SetUp() override { session.AddGauge(kGauge); }
  std::string Tooltip() { return session.TooltipAt(kGauge, airspeed::kNeedle.at.x, airspeed::kNeedle.at.y); }
};

using AirspeedTest = Fixture;

std::string TooltipFor(int knots) {
  return "Airspeed Indicator - Ground Speed: " + std::to_string(knots) + " knots";
}

// What a host reads of the records beyond the needle's path (the tests below
// and the golden dial): a face drawn at its own size with one needle over it,
// both smoothed when scaled and cut out of black; a needle the host turns
// straight to the speed; a tooltip over the whole face and nothing to click.
TEST_F(AirspeedTest, WhatAHostDrawsAndShowsBeyondTheNeedlesPath) {
  const talvor::InstanceInfo info = session.Info(session.Instance(kGauge));
  EXPECT_EQ(info.width, info.face_width);
  EXPECT_EQ(info.height, info.face_height);

  ASSERT_EQ(session.ElementCount(kGauge), kNeedle);
  const GAUGEHDR* h = session.GaugeHeader(kGauge);
  const ELEMENT_HEADER* face = *h->elements;
  ASSERT_NE(face->next_elements, nullptr);
  const auto* needle = reinterpret_cast<const ELEMENT_NEEDLE*>(face->next_elements[0]);
  ASSERT_EQ(needle->header.kind, static_cast<uint32_t>(kElementNeedle));
  for (const ELEMENT_HEADER* e : {face, &needle->header}) {
    EXPECT_EQ(e->image_flags & (kImageTransparent | kImageBilinear | kImageBright), kImageTransparent | kImageBilinear)
        << "element kind " << e->kind;
  }
  // A host that limits a needle's turn per update would lag the speed.
  EXPECT_EQ(needle->max_degrees_per_tick, 0.0);

  // Failures that are not the pitot-static system's or the indicator's (see
  // FailuresShowTheNeedleAtZero) touch nothing.
  session.Set(VarAirspeed, 120.0);
  for (uint32_t key : {kFailEngine, kFailElectricalPanel, kFailAvionics}) session.SetFailure(key, true);
  session.Run(1);
  for (int e = 1; e <= kNeedle; ++e) {
    EXPECT_EQ(session.Element(kGauge, e).failure_action, 0u) << "element " << e;
    EXPECT_TRUE(session.Element(kGauge, e).drawn) << "element " << e;
  }

  // Anywhere on the face: the tooltip, the ordinary pointer, and no click.
  session.SetGroundSpeed(10.0);
  for (auto [x, y] : {std::pair{0, 0}, {info.face_width - 1, info.face_height - 1}, {153, 153}, {20, 280}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(session.TooltipAt(kGauge, x, y), TooltipFor(19));
    EXPECT_EQ(session.CursorAt(kGauge, x, y), kCursorNone);
    session.Click(kGauge, x, y);
    EXPECT_TRUE(session.TakeEvents().empty());
  }
}

TEST_F(AirspeedTest, NeedleTakesTheAirspeedUnchanged) {
  for (double knots : {-10.0, 0.0, 57.25, 250.0}) {
    SCOPED_TRACE(knots);
    session.Set(VarAirspeed, knots);
    session.Run(1);
    EXPECT_EQ(session.Element(kGauge, kNeedle).value, knots);
  }
}

// What a dial means: zero at the top, the needle turning clockwise, never
// back, as the speed rises, 160 kt level with the pivot on the left, and the
// whole scale within one turn.
TEST_F(AirspeedTest, NeedleTurnsClockwiseFromTheTopAsTheSpeedRises) {
  auto angle_at = [&](double knots) {
    session.Set(VarAirspeed, knots);
    session.Run(1);
    return session.Element(kGauge, kNeedle).angle;  // radians, clockwise on screen from pointing right
  };
  auto degrees_from = [](double from, double to) {  // clockwise, 0..360
    double d = std::fmod((to - from) * 180 / M_PI, 360.0);
    return d < 0 ? d + 360 : d;
  };
  const double up = -M_PI / 2, left = M_PI;
  const double zero = angle_at(0);
  EXPECT_LT(std::min(degrees_from(up, zero), 360 - degrees_from(up, zero)), 1.0) << "0 kt points up";
  EXPECT_NEAR(std::remainder(angle_at(160) - left, 2 * M_PI), 0.0, 1e-9) << "160 kt points left";
  double previous = zero, swept = 0;
  for (int knots = 5; knots <= 200; knots += 5) {
    SCOPED_TRACE(knots);
    const double a = angle_at(knots);
    const double step = degrees_from(previous, a);
    EXPECT_GT(step, 0.0);
    EXPECT_LT(step, 180.0) << "a step that turns back";
    swept += step;
    previous = a;
  }
  EXPECT_LT(swept, 360.0);
  EXPECT_GT(swept, 270.0) << "the scale spans most of the dial";
}

// Pitot-static (3) and airspeed-gauge (6) failures drop the needle to zero;
// the value the gauge gives stays the airspeed.
TEST_F(AirspeedTest, FailuresShowTheNeedleAtZero) {
  session.Set(VarAirspeed, 0.0);
  session.Run(1);
  const double zero_angle = session.Element(kGauge, kNeedle).angle;
  for (uint32_t key : {3u, 6u}) {
    SCOPED_TRACE(key);
    session.Set(VarAirspeed, 120.0);
    session.SetFailure(key, true);
    session.Run(1);
    const talvor::ElementState needle = session.Element(kGauge, kNeedle);
    EXPECT_EQ(needle.value, 120.0);
    EXPECT_EQ(needle.failure_action, 2u);
    EXPECT_NEAR(needle.angle, zero_angle, 1e-9);
    session.SetFailure(key, false);
  }
}

TEST_F(AirspeedTest, TooltipShowsGroundSpeedInKnots) {
  struct Case {
    double metres_per_second;
    uint32_t size_field;
    int knots;
  };
  const Case cases[] = {
      {10.0, 176, 19},      // 19.43844
      {10.0, 175, 0},       // a record too short to hold the field
      {10.0, 0, 0},
      {10.0, 0xFFFFFFFFu, 19},
      {0.0, 176, 0},
      {100.0, 176, 194},    // 194.3844
  };
  session.Run(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metres_per_second);
    SCOPED_TRACE(c.size_field);
    session.SetGroundSpeed(c.metres_per_second);
    session.SetGpsSizeField(c.size_field);
    EXPECT_EQ(Tooltip(), TooltipFor(c.knots));
  }
}

// The record is read in place: a change shows at once, without an update.
TEST_F(AirspeedTest, TooltipReadsTheRecordInPlace) {
  session.SetGroundSpeed(10.0);
  session.Run(1);
  EXPECT_EQ(Tooltip(), TooltipFor(19));
  session.SetGroundSpeed(51.4444);  // 99.9999 kt
  EXPECT_EQ(Tooltip(), TooltipFor(99));
}

// Before any pre-draw nothing is bound and the tooltip reads 0.
TEST_F(AirspeedTest, TooltipBeforeTheFirstDrawReadsZero) {
  session.SetGroundSpeed(10.0);
  EXPECT_EQ(Tooltip(), TooltipFor(0));
}

// A host without the named variable at first: binding is tried at every
// pre-draw, succeeds at the first after the record exists, and is kept even
// when the host would hand back null again.
TEST_F(AirspeedTest, GpsRecordBindsOnceItExists) {
  session.SetGroundSpeed(10.0);
  session.SetGpsAbsentUntil(5);
  while (session.UpdateCount() < 4) {
    session.Run(1);
    EXPECT_EQ(Tooltip(), TooltipFor(0)) << "update " << session.UpdateCount();
  }
  session.Run(2);
  EXPECT_EQ(Tooltip(), TooltipFor(19));

  session.SetGpsAbsentUntil(1000000);
  session.Run(3);
  EXPECT_EQ(Tooltip(), TooltipFor(19));
}

TEST_F(AirspeedTest, GoldenDial) {
  for (int knots : {0, 60, 160, 200}) {
    SCOPED_TRACE(knots);
    session.Set(VarAirspeed, knots);
    session.Run(1);
    ExpectMatchesGolden(session.RenderGauge(kGauge), "airspeed_" + std::to_string(knots) + "kt");
  }
}

}  // namespace
