// The names of the gauges' parts: the file the build writes beside the module,
// read back by the emulator, and scenarios that click and check by name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "emulator/panel/elements.h"
#include "emulator/panel/names.h"
#include "emulator/panel/session.h"
#include "emulator/script/scenario.h"
#include "emulator/script/verbs.h"
#include "gauges/airspeed/airspeed_layout.h"
#include "host/records.h"
#include "tests/test_support.h"

namespace {

using talvor::ModuleNames;

TEST(ModuleNamesFile, LinesItCannotReadAreRefusedNamingFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"G\telement\t2\n", "x.names:1: expected GAUGE<tab>element<tab>N<tab>NAME"},
      {"# c\nG\telement\t0\tface\n", "x.names:2: element: expected a place from 1"},
      {"G\telement\t2x\tface\n", "x.names:1: element: expected a place from 1"},
      {"G\tarea\t1 2 0 4\tHDG\n", "x.names:1: area: expected X Y W H, the width and height above 0"},
      {"G\tarea\t1 2 3\tHDG\n", "x.names:1: area: expected X Y W H"},
      {"G\tknob\t1\tHDG\n", "x.names:1: expected element or area, got 'knob'"},
      {"G\telement\t1\tHDG\nG\telement\t2\tHDG\n", "x.names:2: the name 'HDG' given twice"},
      {"G\telement\t1\tHDG\nG\tarea\t1 1 2 2\tHDG\n", "x.names:2: the name 'HDG' names both an element and an area"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      ModuleNames::Parse(c.text, "x.names");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Windows line ends, comments and blank lines are read as a person writes them.
  const ModuleNames names = ModuleNames::Parse("# names\r\n\r\nG\tarea\t1 2 3 4\tA B\r\nG\telement\t3\tC\r\n", "x.names");
  ASSERT_TRUE(names.Area("G", "A B").has_value());
  EXPECT_EQ(names.Area("G", "A B")->w, 3);
  EXPECT_EQ(names.Element("G", "C"), std::optional<int>(3));
  EXPECT_FALSE(names.Element("G", "A B").has_value());
  EXPECT_FALSE(names.Area("H", "A B").has_value());
}

// Every element and every area a person can click has a name, and each name
// lands on its own part: an area's centre is inside the area that calls it.
TEST(ModuleNamesFile, EveryElementAndClickableAreaOfEveryGaugeHasAName) {
  const std::string module = talvor::Session::DefaultModulePath();
  const ModuleNames names = ModuleNames::ReadBeside(module);
  ASSERT_FALSE(names.file().empty()) << "no names file beside " << module;
  talvor::Session session(module);
  for (const std::string& gauge : session.GaugeNames()) {
    SCOPED_TRACE(gauge);
    const GAUGEHDR* header = session.GaugeHeader(gauge);
    const size_t elements = talvor::DrawingOrder(*header->elements, gauge).size();
    for (size_t i = 1; i <= elements; ++i) {
      EXPECT_NE(names.ElementName(gauge, static_cast<int>(i)), "")
          << "element " << i << " has no name: give it one with TALVOR_NAMES beside its records";
    }
    int children = 0;
    for (const MOUSERECT* m = header->mouse_rects; m->type != kMouseEnd; ++m) children += m->type == kMouseChild;
    int areas = 0;
    for (const std::string& n : names.NamesOf(gauge)) areas += names.Area(gauge, n).has_value();
    EXPECT_EQ(areas, children) << "every area a person clicks has a name";
  }
}

// By name, a scenario clicks the area's centre and reads the named element;
// a name the gauge does not give is refused with the names it does.
TEST(ModuleNamesFile, ScenariosClickAndCheckByName) {
  talvor::ScenarioOptions options;
  options.snapshots = false;
  talvor::RunScenario(talvor::ParseScenario("gauge S_TEC55\nset VarAvionicsMaster 1\nrun 120\n"
                                            "expect value S_TEC55 \"HDG light\" 0\n"
                                            "click S_TEC55 HDG\nexpect events EvtApHeadingHold\n"
                                            "run 1\nexpect value S_TEC55 \"HDG light\" 1\n"
                                            "tooltip S_TEC55 \"VS knob up\"\n"
                                            "expect tooltip \"Autopilot vertical-speed reference\"\n",
                                            "t.scenario"),
                      options);
  try {
    talvor::RunScenario(talvor::ParseScenario("gauge S_TEC55\nclick S_TEC55 HDGX\n", "t.scenario"), options);
    ADD_FAILURE() << "no error";
  } catch (const talvor::ScenarioFailure& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("t.scenario:2: gauge 'S_TEC55' has no area named 'HDGX'"), std::string::npos) << what;
    EXPECT_NE(what.find("'HDG'"), std::string::npos) << what;
  }
}

// The direction from the airspeed's pivot to a spot of its scale, in degrees
// clockwise from pointing right: where the needle is drawn at that speed.
double ScaleDegrees(int spot) {
  const PIXPOINT at = airspeed::kScale[spot].at, pivot = airspeed::kNeedle.at;
  return std::atan2(at.y - pivot.y, at.x - pivot.x) * 180 / M_PI;
}

// A needle's angle as drawn (the gauge's table and the failures applied),
// and whether an element is drawn; by name or by place, with the nearest
// right name where one is misspelt.
TEST(ModuleNamesFile, ScenariosCheckNeedleAnglesAndWhatIsDrawn) {
  talvor::ScenarioOptions options;
  options.snapshots = false;
  const auto deg = [](double d) { return talvor::ScenarioNumber(d); };
  const double at100 = ScaleDegrees(4), at0 = ScaleDegrees(0);
  ASSERT_EQ(airspeed::kScale[4].value, 100);
  ASSERT_EQ(airspeed::kScale[0].value, 0);
  const std::string head = "gauge Airspeed\ngauge S_TEC55\nset VarAvionicsMaster 1\nset VarAirspeed 100\nrun 120\n";
  const struct {
    std::string lines;  // from line 6
    const char* failure;  // "" where they pass
  } cases[] = {
      {"expect angle Airspeed needle " + deg(at100), ""},
      {"expect angle Airspeed 2 " + deg(at100 + 360.3), ""},  // a turn away is the same direction
      {"expect angle Airspeed needle " + deg(at100 + 2) + " 2.5", ""},
      {"expect drawn Airspeed needle\nexpect drawn S_TEC55 \"HDG light\"", ""},
      // Failed pitot-static: drawn as at 0 kt.
      {"fail pitot-static on\nrun 1\nexpect angle Airspeed needle " + deg(at0), ""},
      {"fail avionics on\nrun 1\nexpect hidden S_TEC55 \"HDG light\"\nexpect drawn S_TEC55 face", ""},
      {"expect angle Airspeed needle " + deg(at100 + 1),
       "t.scenario:6: expected 'needle' of 'Airspeed' at "},
      {"expect angle Airspeed needle " + deg(at100 + 1), "(within 0.5), saw "},
      {"expect angle Airspeed face 0", "t.scenario:6: 'face' of 'Airspeed' is not a needle"},
      {"expect angle Airspeed neddle 0", "t.scenario:6: gauge 'Airspeed' has no element named 'neddle' (did you mean 'needle'?"},
      {"expect hidden S_TEC55 \"HDG lite\"", "(did you mean 'HDG light'?"},
      {"expect hidden Airspeed needle", "t.scenario:6: expected 'needle' of 'Airspeed' hidden, saw it drawn"},
      {"fail avionics on\nrun 1\nexpect drawn S_TEC55 \"HDG light\"",
       "t.scenario:8: expected 'HDG light' of 'S_TEC55' drawn, saw it hidden (a failure hides it)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const talvor::Scenario scenario = talvor::ParseScenario(head + c.lines + "\n", "t.scenario");
    if (*c.failure == '\0') {
      EXPECT_NO_THROW(talvor::RunScenario(scenario, options));
      continue;
    }
    try {
      talvor::RunScenario(scenario, options);
      ADD_FAILURE() << "passed";
    } catch (const talvor::ScenarioFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
    }
  }
}

}  // namespace
