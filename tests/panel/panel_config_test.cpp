// Panel configuration files: parsing, warnings, errors, and loading a panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"
#include "tests/test_support.h"

namespace {

using talvor::PanelConfig;
using talvor::PanelError;
using talvor::ParsePanelConfig;

TEST(EmulatorPanelFile, ReadsWindowsAndTheirGauges) {
  const std::string text =
      "// A panel\r\n"
      "[Window Titles]\r\n"
      "Window00=Main Panel\r\n"
      "Window01=Radio Stack ; a comment\r\n"
      "\r\n"
      "[Window01]\r\n"
      "size_mm=300,200\r\n"
      "visible=0\r\n"
      "gauge00=jovTalvor!GMA340, 0,0,300,60\r\n"
      "\r\n"
      "[Window00]\r\n"
      "Size_MM=1200,620\r\n"
      "position=7\r\n"
      "background_color=28,30,34 // dark grey\r\n"
      "gauge02=jovTalvor!Davtron 803, 280,20,180,180\r\n"
      "gauge00=jovTalvor!S_TEC55, 480,140,498,119\r\n"
      "gauge01=jovTalvor.gau!Airspeed,20,20,240\r\n"
      "gauge10= jovTalvor ! Spoiler ,  20 , 540\r\n";
  const PanelConfig c = ParsePanelConfig(text, "panel.cfg");
  EXPECT_EQ(c.Warnings(), (std::vector<std::string>{"panel.cfg:18: gauge numbers in [Window00] skip from gauge02 to "
                                                    "gauge10; the gauges after it are read all the same"}));
  ASSERT_EQ(c.windows.size(), 2u);
  // Window00 is the main window even though it comes after Window01 in the file.
  const talvor::PanelWindowConfig& main = c.MainWindow();
  EXPECT_EQ(main.number, 0);
  EXPECT_EQ(main.title, "Main Panel");
  EXPECT_EQ(main.width, 1200);
  EXPECT_EQ(main.height, 620);
  EXPECT_EQ(main.position, 7);
  // 28, 30 and 34 pack as red, green and blue bytes: 0x1C, 0x1E, 0x22.
  EXPECT_EQ(main.background_rgb, 0x1C1E22u);
  EXPECT_TRUE(main.visible);
  const struct {
    const char* gauge;
    int x, y, w, h, line;
  } want[] = {{"S_TEC55", 480, 140, 498, 119, 16},
              {"Airspeed", 20, 20, 240, 0, 17},
              {"Davtron 803", 280, 20, 180, 180, 15},
              {"Spoiler", 20, 540, 0, 0, 18}};
  ASSERT_EQ(main.gauges.size(), 4u) << "in gaugeNN order";
  for (size_t i = 0; i < 4; ++i) {
    const talvor::PanelGauge& g = main.gauges[i];
    // Every module reads jovTalvor: gauge01's ".gau" and the spaces around gauge10's '!' are
    // dropped.
    EXPECT_EQ(g.module, "jovTalvor");
    EXPECT_EQ(g.gauge, want[i].gauge);
    EXPECT_EQ(g.x, want[i].x);
    EXPECT_EQ(g.y, want[i].y);
    EXPECT_EQ(g.width, want[i].w);
    EXPECT_EQ(g.height, want[i].h);
    EXPECT_EQ(g.line, want[i].line);
  }
  // windows is ordered by window number, so Window01 is second although its section comes first.
  // Its title does not include the "; a comment" after it.
  EXPECT_EQ(c.windows[1].title, "Radio Stack");
  EXPECT_FALSE(c.windows[1].visible);
}

TEST(EmulatorPanelFile, UnknownKeysAndSectionsAreIgnoredWithAWarning) {
  const PanelConfig c = ParsePanelConfig(
      "[Panel Tool]\nx=1\n[Window00]\nsize_mm=100,100\nmade_by=tool\ngauge00=jovTalvor!Spoiler,0,0\n", "p.cfg");
  EXPECT_EQ(c.Warnings(), (std::vector<std::string>{"p.cfg:1: section [Panel Tool] is not used by the emulator; ignored",
                                                    "p.cfg:5: unknown key 'made_by' in [Window00] ignored"}));
  ASSERT_EQ(c.MainWindow().gauges.size(), 1u) << "the rest of the file is kept";
}

TEST(EmulatorPanelFile, MalformedLinesAreErrorsNamingFileAndLine) {
  const struct {
    const char* line;  // written as line 3, after "[Window00]" and a valid ident
    const char* message;
  } cases[] = {
      {"[Window01", "p.cfg:3: expected a section name in brackets"},
      {"just words", "p.cfg:3: expected key=value or [Section], got 'just words'"},
      {"=5", "p.cfg:3: expected key=value"},
      {"size_mm=12x9", "p.cfg:3: size_mm: expected W,H or W (positive whole numbers), got '12x9'"},
      {"size_mm=-5,10", "p.cfg:3: size_mm"},
      {"background_color=1,2,300", "p.cfg:3: background_color: expected R,G,B"},
      {"visible=yes", "p.cfg:3: visible: expected 0 or 1"},
      {"position=left", "p.cfg:3: position: expected a whole number"},
      {"gauge01=jovTalvorS_TEC55, 1,2", "p.cfg:3: gauge entry without '!'"},
      {"gauge01=jovTalvor!S_TEC55, 1", "p.cfg:3: gauge entry 'jovTalvor!S_TEC55, 1': expected module!gauge name, x, y"},
      {"gauge01=jovTalvor!S_TEC55, x, 2", "p.cfg:3: gauge entry 'jovTalvor!S_TEC55, x, 2': 'x' is not a whole number"},
      {"gauge01=jovTalvor!S_TEC55, 1, 2, -3", "a size cannot be negative"},
      {"gauge01=jovTalvor!S_TEC55,1,2,3,x", "p.cfg:3: gauge entry"},
      {"gauge01=!S_TEC55,1,2", "p.cfg:3: gauge entry"},
  };
  for (const auto& c : cases) {
    try {
      ParsePanelConfig(std::string("[Window00]\nident=MAIN\n") + c.line + "\n", "p.cfg");
      ADD_FAILURE() << c.line << " parsed";
    } catch (const PanelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A key before any section is a warning, not an error.
  EXPECT_EQ(ParsePanelConfig("x=1\n", "p.cfg").Warnings(),
            (std::vector<std::string>{"p.cfg:1: 'x' before any [section]; ignored"}));
  // Titles with no [Window00] section parse, but asking for the main window then throws.
  EXPECT_THROW(ParsePanelConfig("[Window Titles]\nWindow00=Main\n", "p.cfg").MainWindow(), PanelError);
  // A file that cannot be read throws the same error type as bad content.
  EXPECT_THROW(talvor::ReadPanelConfig("/nonexistent/panel.cfg"), PanelError);
}

TEST(EmulatorPanelFile, LoadsTheMainWindowsGaugesIntoASession) {
  const std::string dir = talvor::testing::FreshDir("panel-load");
  const std::string panel = dir + "/panel.cfg";
  talvor::testing::WriteText(panel,
                             "[Window00]\nsize_mm=400,300\nbackground_color=10,20,30\n"
                             "gauge00=talvor_test_module!Fixture Mouse, 10,20\n"
                             "gauge01=talvor_test_module!Fixture, 200,100,50\n"
                             "gauge02=talvor_test_module!Fixture Mouse, 0,200,30,40\n");
  // The session runs the test module, which has the Fixture and Fixture Mouse gauges.
  talvor::Session s(talvor::testing::TestModulePath());
  s.LoadPanel(panel);
  ASSERT_EQ(s.InstanceCount(), 3);
  // Both faces here are 5 by 4. Fixture Mouse with no size gets 100 by 80, Fixture at width 50
  // gets height 40, and a gauge given both sizes keeps them.
  const struct {
    const char* gauge;
    int x, y, w, h;
  } want[] = {{"Fixture Mouse", 10, 20, 100, 80},  // default width, the face's aspect
              {"Fixture", 200, 100, 50, 40},       // the face's aspect at the given width
              {"Fixture Mouse", 0, 200, 30, 40}};
  for (int i = 0; i < 3; ++i) {
    const talvor::InstanceInfo info = s.Info(i);
    EXPECT_EQ(info.gauge, want[i].gauge);
    EXPECT_EQ(info.x, want[i].x);
    EXPECT_EQ(info.y, want[i].y);
    EXPECT_EQ(info.width, want[i].w) << i;
    EXPECT_EQ(info.height, want[i].h) << i;
  }
  // Looked up by gauge name: the only Fixture is the second gauge loaded, index 1.
  EXPECT_EQ(s.Instance("Fixture"), 1);
  EXPECT_EQ(s.Window().width, 400);
  // 10, 20 and 30 become 0x0A, 0x14 and 0x1E.
  EXPECT_EQ(s.Window().background_rgb, 0x0A141Eu);
}

TEST(EmulatorPanelFile, GaugesTheSessionDoesNotRunArePlaceholdersSayingWhy) {
  const std::string dir = talvor::testing::FreshDir("panel-placeholders");
  const struct {
    const char* gauge_line;
    const char* why;
  } cases[] = {
      {"gauge00=talvor_test_module!fixture mouse, 0,0",
       "no gauge 'fixture mouse' in talvor_test_module; the nearest is 'Fixture Mouse'"},
      {"gauge00=jovTalvor!S_TEC55, 0,0", "not the module this session runs"},
  };
  for (const auto& c : cases) {
    talvor::testing::WriteText(dir + "/panel.cfg", std::string("[Window00]\n") + c.gauge_line + "\n");
    talvor::Session s(talvor::testing::TestModulePath());
    s.LoadPanel(dir + "/panel.cfg");
    EXPECT_EQ(s.InstanceCount(), 0);
    const std::vector<talvor::PlaceholderInfo> p = s.Placeholders();
    ASSERT_EQ(p.size(), 1u) << c.gauge_line;
    EXPECT_NE(p[0].why.find(c.why), std::string::npos) << p[0].why;
    EXPECT_EQ(p[0].line, 2);
  }
}

TEST(EmulatorPanelFile, ModulesAreFoundInThePanelFolderThenTheGaugesFolderCaseAside) {
  // The folder holding the built test module; it serves as the gauges folder for that module's
  // case only.
  const std::string built = std::filesystem::path(talvor::testing::TestModulePath()).parent_path().string();
  const std::string panel = talvor::testing::FreshDir("panel-lookup");
  const std::string gauges = talvor::testing::FreshDir("panel-lookup-gauges");
  std::filesystem::create_directories(gauges + "/Maker");
  talvor::testing::WriteText(gauges + "/Maker/EICAS.gau", "x");
  talvor::testing::WriteText(gauges + "/Shared.so", "x");
  // shared exists in both folders, in different case, so finding the panel folder's copy shows it
  // is searched first.
  talvor::testing::WriteText(panel + "/shared.so", "x");
  talvor::testing::WriteText(panel + "/Dials.CAB", "x");
  std::filesystem::create_directories(panel + "/XmlGauges");
  // An empty expected reason matches any text, since every string contains the empty string.
  const struct {
    const char* name;
    std::string path;  // found; "" when not
    bool case_differs;
    std::string why;
  } cases[] = {
      {"talvor_test_module", built + "/talvor_test_module.so", false, ""},
      {"shared", panel + "/shared.so", false, ""},  // the panel folder first
      {"maker\\eicas", gauges + "/Maker/EICAS.gau", true, ""},
      {"dials", "", false, "Dials.CAB: a cabinet of XML gauges"},
      {"xmlgauges", "", false, "xmlgauges: a folder of XML gauges"},
      {"Maker\\nothing", "", false, "nothing.gau: not found in the panel folder or in " + gauges + "/Maker/"},
  };
  for (const auto& c : cases) {
    const std::string gauges_dir = std::string(c.name) == "talvor_test_module" ? built : gauges;
    const talvor::ModuleLookup m = talvor::FindPanelModule(c.name, panel, gauges_dir);
    EXPECT_EQ(m.path, c.path) << c.name;
    EXPECT_EQ(m.case_differs, c.case_differs) << c.name;
    EXPECT_NE(m.why_not.find(c.why), std::string::npos) << c.name << ": " << m.why_not;
  }
}

}  // namespace
