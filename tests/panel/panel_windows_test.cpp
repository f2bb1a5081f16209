// A builder's own panel in the session: every window and canvas with its
// background, our gauges placed in size_mm units and running, the other
// modules' gauges as placeholders saying why; pictures pinned by day, by
// night, on a screen with a popup open, and of a virtual cockpit's canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "emulator/files/files.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"
#include "tests/golden.h"
#include "tests/test_support.h"

namespace {

using talvor::PanelConfig;
using talvor::PanelModules;
using talvor::PlaceholderInfo;
using talvor::Session;

// The function-local static builds the path once, on the first call.
const std::string& TesterPanel() {
  static const std::string path =
      talvor::testing::SourcePath("tests/fixtures/panels/Aircraft/Talvor Tester/panel/panel.cfg");
  return path;
}

// Fields are initialised in declaration order, so config is read before the constructor body finds
// the modules (with an empty second argument) and opens the session on them. The clock is set to
// 10:00:00, and each TEST_F gets a fresh fixture.
class TesterPanelTest : public ::testing::Test {
 protected:
  TesterPanelTest() : config(talvor::ReadPanelConfig(TesterPanel())) {
    modules = talvor::FindPanelModules(config, {});
    session = talvor::OpenPanelSession(config, modules);
    session->SetTime(10, 0, 0);
  }
  int Window(const std::string& name) const { return config.FindWindow(name); }
  // Returns a pointer into placeholders, which stays empty until a test fills it from the session;
  // the pointer holds only until that vector is reassigned.
  const PlaceholderInfo* Placeholder(const std::string& gauge) const {
    for (const PlaceholderInfo& p : placeholders) {
      if (p.gauge == gauge) return &p;
    }
    return nullptr;
  }

  PanelConfig config;
  PanelModules modules;
  std::unique_ptr<Session> session;
  std::vector<PlaceholderInfo> placeholders = {};
};

TEST_F(TesterPanelTest, OurGaugesRunInPlaceAndTheOthersAreNamedPlaceholders) {
  EXPECT_EQ(talvor::DirOf(modules.module_path), talvor::DirOf(Session::DefaultModulePath()))
      << "not in the panel folder: found in the Gauges folder";
  EXPECT_EQ(session->MainWindow(), Window("MAIN_PANEL"));
  // The main panel's bitmap is 640 pixels for 1280 units: everything at half.
  const talvor::PanelWindow main = session->Window();
  EXPECT_EQ(main.width, 640);
  EXPECT_EQ(main.height, 280);
  EXPECT_EQ(main.name, "Window01");
  const struct {
    const char* gauge;
    std::string window;
    int x, y, w, h;
  } placed[] = {
      {"Airspeed", "Window01", 20, 20, 120, 120},
      {"Elevator Trim", "Window01", 415, 220, 76, 53},  // 830.5 read as 830
      {"GMA340", "Window00", 0, 0, 200, 41},            // 400 units over a 200-pixel bitmap
      {"Throttle Lever", "Window03", 6, 6, 44, 106},    // size_mm=160 alone, over 100 x 120 pixels
  };
  for (const auto& p : placed) {
    SCOPED_TRACE(p.gauge);
    const talvor::InstanceInfo i = session->Info(session->Instance(p.gauge));
    EXPECT_EQ(i.window, Window(p.window));
    EXPECT_EQ(i.x, p.x);
    EXPECT_EQ(i.y, p.y);
    EXPECT_EQ(i.width, p.w);
    EXPECT_EQ(i.height, p.h);
    EXPECT_GT(i.line, 0);
  }
  // The count covers only gauges of our module in every window and canvas; all the others are
  // placeholders.
  EXPECT_EQ(session->InstanceCount(), 13) << "every window's and canvas's gauges of our module";

  // The list is copied once here; the Placeholder() lookups below search this copy.
  placeholders = session->Placeholders();
  const struct {
    const char* gauge;
    std::string why;  // found in it
  } others[] = {
      {"NAV1 Radio", "comms.gau: not found in the panel folder or in " +
                         talvor::DirOf(Session::DefaultModulePath()) + "/Maker/"},
      {"Suction", "Dials.cab: a cabinet of XML gauges; the emulator runs no XML gauges"},
      {"Fuel Left", "one module runs at a time"},
      {"jovAltPreseletor", "no gauge 'jovAltPreseletor' in jovTalvor; the nearest is 'jovAltPreselector'"},
  };
  for (const auto& o : others) {
    const PlaceholderInfo* p = Placeholder(o.gauge);
    ASSERT_NE(p, nullptr) << o.gauge;
    EXPECT_NE(p->why.find(o.why), std::string::npos) << p->why;
  }
  // EGT Bar's line gives no height, so the placeholder is square at its width of 60.
  const PlaceholderInfo* egt = Placeholder("EGT Bar");
  ASSERT_NE(egt, nullptr);
  EXPECT_EQ(egt->parameter, "FO");
  EXPECT_EQ(egt->width, 60);
  EXPECT_EQ(egt->height, 60) << "no height: as wide as it is high";
  EXPECT_EQ(Placeholder("Clock") != nullptr, true);
  // Exactly one Clock: the repeated gauge10 entry is dropped, not shown as a second placeholder.
  EXPECT_EQ(std::count_if(placeholders.begin(), placeholders.end(), [](const PlaceholderInfo& p) { return p.gauge == "Clock"; }),
            1)
      << "the repeated gauge10 is not shown";

  // Our gauges in a popup run with the rest.
  const int throttle = session->Instance("Throttle Lever");
  // After two steps the throttle instance still reports the window found by the name "10003", so
  // gauges in a popup run with the rest.
  session->Run(2);
  EXPECT_EQ(session->Info(throttle).window, Window("10003"));
  const std::vector<std::string> warnings = session->PanelWarnings();
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
    return w.find("overhead.bmp' not found in the panel folder") != std::string::npos;
  }));
}

#if TALVOR_HAVE_RASTER
TEST_F(TesterPanelTest, PicturesByDayByNightOnAScreenAndOfACanvas) {
  session->Run(18);
  ExpectMatchesGolden(session->RenderPanel(), "panel_tester_day", 8, 0.01);
  // The session returns to day before the screen and canvas pictures, so those are pinned by day.
  session->SetNight(true);
  ExpectMatchesGolden(session->RenderPanel(), "panel_tester_night", 8, 0.01);
  session->SetNight(false);
  // A 1024 by 768 screen with the radio stack popup open.
  ExpectMatchesGolden(session->RenderScreen(1024, 768, {Window("RADIO_STACK_PANEL")}), "panel_tester_screen", 8, 0.01);
  ExpectMatchesGolden(session->RenderWindow(Window("VCockpit01")), "panel_tester_vc", 8, 0.01);
}

TEST_F(TesterPanelTest, AWindowRecomposedWhereAGaugeMovedIsTheWindowDrawnWhole) {
  const int window = Window("10003");
  session->Run(1);
  const talvor::Raster before = session->RenderWindow(window);
  // Moving the lever changes only the throttle's area, so the next picture is recomposed from the
  // last one.
  session->Set(VarThrottleLever, 16383);
  session->Run(1);
  const talvor::Raster moved = session->RenderWindow(window);
  EXPECT_NE(before.rgba, moved.rgba) << "the throttle moved";
  // Night and back draws every window whole.
  session->SetNight(true);
  // The night picture is thrown away; the point is that switching to night and back must give the
  // same pixels as before.
  session->RenderWindow(window);
  session->SetNight(false);
  EXPECT_EQ(session->RenderWindow(window).rgba, moved.rgba);
}
#endif

}  // namespace
