// Panel files as aircraft authors write them: every window and canvas, the
// odd forms of gauge lines, line ends and encodings, the main panel, the
// notes a builder may not expect, and the bounds a sane file stays within.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/files/files.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "tests/test_support.h"

namespace {

using talvor::PanelConfig;
using talvor::PanelError;
using talvor::PanelGauge;
using talvor::PanelWindowConfig;
using talvor::ParsePanelConfig;

// Runs the parser on the text under the name "p.cfg" and returns the PanelError message, or the
// marker "(no error)" if parsing succeeds, so expectations can compare whole messages as strings;
// any other exception type is not caught here.
std::string ErrorOf(const std::string& text) {
  try {
    ParsePanelConfig(text, "p.cfg");
  } catch (const PanelError& e) {
    return e.what();
  }
  return "(no error)";
}

// Matches on a substring of the formatted note, so a check can quote part of a long note, and also
// requires the will_not_appear flag to agree, so a note that says a gauge is hidden is told apart
// from a plain remark.
bool HasNote(const PanelConfig& c, const std::string& text, bool will_not_appear) {
  for (const talvor::PanelNote& n : c.notes) {
    if (n.Format().find(text) != std::string::npos && n.will_not_appear == will_not_appear) return true;
  }
  return false;
}

// Each value becomes gauge00 of a lone [Window00], which is then the main window. The cases show
// that an empty height reads as 0, that fields past the height join into the parameter ("LEFT,2"),
// that spaces and tabs around fields are trimmed, that a ".GAU" suffix is dropped from the module,
// that negative positions are kept and that fractions are cut toward zero (20.9 reads as 20).
TEST(PanelReading, GaugeLinesInEveryFormRealFilesUse) {
  const struct {
    const char* value;
    const char* module;
    const char* gauge;
    int x, y, w, h;
    const char* parameter;
  } cases[] = {
      {"jovTalvor!Airspeed, 10,20,120,,FO", "jovTalvor", "Airspeed", 10, 20, 120, 0, "FO"},
      {"Maker\\eicas!EGT Bar, 1, 2, 3, 4, LEFT,2", "Maker\\eicas", "EGT Bar", 1, 2, 3, 4, "LEFT,2"},
      {" fuel.GAU ! Fuel Left ,\t5 ,\t6 ,", "fuel", "Fuel Left", 5, 6, 0, 0, ""},
      {"a!b, -20,-5,40,,", "a", "b", -20, -5, 40, 0, ""},
      {"a!b,10.5,20.9,30.2", "a", "b", 10, 20, 30, 0, ""},
      {"a!b,1,2,,,P", "a", "b", 1, 2, 0, 0, "P"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the raw gauge line, so the failing case among the six can be found.
    SCOPED_TRACE(c.value);
    const PanelConfig config = ParsePanelConfig(std::string("[Window00]\ngauge00=") + c.value + "\n", "p.cfg");
    // ASSERT rather than EXPECT, so gauges[0] is never read when no gauge was parsed.
    ASSERT_EQ(config.MainWindow().gauges.size(), 1u);
    const PanelGauge& g = config.MainWindow().gauges[0];
    EXPECT_EQ(g.module, c.module);
    EXPECT_EQ(g.gauge, c.gauge);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
    EXPECT_EQ(g.parameter, c.parameter);
  }
  // A fractional position is accepted with a note that carries the file and line, not an error;
  // the flag is false because the gauge is still shown.
  EXPECT_TRUE(HasNote(ParsePanelConfig("[Window00]\ngauge00=a!b,10.5,2\n", "p.cfg"),
                      "p.cfg:2: gauge 'b': '10.5' is not a whole number; read as 10", false));
}

// Each case expects the gauge on a known line. CR LF and a lone CR both end a line, a byte-order
// mark adds no line, text after ';' or '//' is dropped, and a Latin-1 byte in a title is accepted,
// all without notes.
TEST(PanelReading, LineEndsEncodingsAndCommentsAllRead) {
  const struct {
    std::string name, text;
    int gauge_line;
  } cases[] = {
      {"CR LF, no final newline", "[Window00]\r\nsize_mm=10,10\r\ngauge00=a!b,1,2", 3},
      {"CR only", "[Window00]\rsize_mm=10,10\rgauge00=a!b,1,2\r", 3},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Window00]\nsize_mm=10,10\ngauge00=a!b,1,2\n", 3},
      {"both comment styles", "; tool output\n[Window00] // main\nsize_mm=10,10 ; mm\ngauge00=a!b,1,2 // there\n", 4},
      {"Latin-1 title", "[Window Titles]\nWindow00=Manette \xE0 gaz\n[Window00]\nsize_mm=10,10\ngauge00=a!b,1,2\n", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelConfig config = ParsePanelConfig(c.text, "p.cfg");
    ASSERT_EQ(config.MainWindow().gauges.size(), 1u);
    EXPECT_EQ(config.MainWindow().gauges[0].line, c.gauge_line);
    EXPECT_EQ(config.MainWindow().width, 10);
    // gtest streams the message only when the expectation fails, so front() is called only when
    // notes is non-empty.
    EXPECT_TRUE(config.notes.empty()) << config.notes.front().Format();
  }
  EXPECT_EQ(ErrorOf(std::string("\xFF\xFE[\0W\0", 6)), "p.cfg:1: UTF-16 text: save it as ANSI or UTF-8");
  EXPECT_EQ(ErrorOf(std::string("[\0W\0i\0", 6)), "p.cfg:1: UTF-16 text: save it as ANSI or UTF-8");
}

TEST(PanelReading, BadLinesAreQuotedShortAndReadable) {
  // A NUL in a gauge name, and a line far longer than any panel's.
  const std::string nul = ErrorOf(std::string("[Window00]\ngauge00=jov!Air\0speed, 1\n", 35));
  // The NUL is shown escaped as "\0" inside the quoted entry rather than cutting the message
  // short.
  EXPECT_NE(nul.find("p.cfg:2: gauge entry 'jov!Air\\0speed, 1'"), std::string::npos) << nul;
  // "gauge00=" (8 bytes) plus 1048576 x's gives the 1048584 bytes the message reports, against a
  // 4096-byte line limit; only the start of the line is quoted, so the message stays under 300
  // bytes.
  const std::string huge = ErrorOf("[Window00]\ngauge00=" + std::string(1u << 20, 'x') + "\n");
  EXPECT_EQ(huge.rfind("p.cfg:2: a line of 1048584 bytes; panel lines are read up to 4096 bytes ('gauge00=xxx", 0), 0u)
      << huge;
  EXPECT_LT(huge.size(), 300u);
  // The file is 11 + 8 + 20971520 + 1 = 20971540 bytes, over the 8388608-byte cap, so it is
  // refused as a whole and the message names the file with no line.
  EXPECT_EQ(ErrorOf("[Window00]\ngauge00=" + std::string(20u << 20, 'x') + "\n"),
            "p.cfg: 20971540 bytes; a panel file is read up to 8388608 bytes");
  // An unreadable 1000-byte line is quoted in short, ending with its length, so the message stays
  // under 200 bytes.
  const std::string long_bad = ErrorOf("[Window00]\n" + std::string(1000, 'y') + "\n");
  EXPECT_NE(long_bad.find("...(1000 bytes)"), std::string::npos) << long_bad;
  EXPECT_LT(long_bad.size(), 200u);
}

TEST(PanelReading, BoundsAreStatedAndEnforcedWithFileAndLine) {
  std::string many = "[Window00]\n";
  for (int i = 0; i <= talvor::PanelLimits::kGaugesPerWindow; ++i) many += "gauge" + std::to_string(i) + "=a!b,1,2\n";
  // rfind with position 0 returns 0 only when the message starts with that text; this is a prefix
  // test.
  EXPECT_EQ(ErrorOf(many).rfind("p.cfg:1026: more than 1024 gauges in [Window00]; that is the limit a window", 0), 0u)
      << ErrorOf(many);
  std::string windows;
  for (int i = 0; i <= talvor::PanelLimits::kWindows; ++i) windows += "[Window" + std::to_string(i) + "]\n";
  EXPECT_EQ(ErrorOf(windows), "p.cfg:257: more than 256 window and canvas sections; that is the limit");
  // 60000 is over the 8192 a side limit; 40000 on the next check is past the 32768 limit for
  // positions in either direction.
  EXPECT_EQ(ErrorOf("[Window00]\nsize_mm=60000,60000\n"), "p.cfg:2: size_mm=60000,60000: a window is read up to 8192 a side");
  EXPECT_EQ(ErrorOf("[Window00]\ngauge00=a!b,40000,0\n"),
            "p.cfg:2: gauge entry 'a!b,40000,0': positions are read within 32768 either way");
}

TEST(PanelReading, WindowsAfterAGapAndOtherSurprisesAreNotes) {
  const PanelConfig c = ParsePanelConfig(
      "[Window Titles]\nWindow00=Main\nWindow01=Radios\nWindow04=Ghost\n"  // 1-4
      "[Window00]\nsize_mm=100,100\ngauge00=a!b,1,2\ngauge00=a!c,1,2\ngauge03=a!d,1,2\n"  // 5-9
      "size_mm=5,5\n"                                                                      // 10
      "[Window01]\nvisible=0\n"                                                            // 11-12
      "[Window03]\ngauge00=a!e,1,2\n"                                                      // 13-14
      "[Window01]\ngauge00=a!f,1,2\n",                                                     // 15-16
      "p.cfg");
  // Two gauge00 entries: the first (gauge 'b') is kept and the second is flagged as never shown,
  // which is why the main window ends with two gauges, not three.
  EXPECT_TRUE(HasNote(c, "p.cfg:8: 'gauge00' repeated in [Window00] (lines 7 and 8); the simulator reads the first, so "
                         "this gauge is not shown", true));
  EXPECT_TRUE(HasNote(c, "p.cfg:9: gauge numbers in [Window00] skip from gauge00 to gauge03", false));
  EXPECT_TRUE(HasNote(c, "p.cfg:10: 'size_mm' repeated in [Window00] (lines 6 and 10); the simulator reads the first",
                      false));
  // Window03 follows a missing Window02, so it is parsed but marked not created; the title for
  // Window04 only earns a note.
  EXPECT_TRUE(HasNote(c, "p.cfg:13: [Window03] comes after a gap in the window numbers (there is no Window02): the "
                         "simulator never creates it", true));
  EXPECT_TRUE(HasNote(c, "p.cfg:4: title 'Ghost' names Window04, which has no section", false));
  // The second [Window01] block is skipped, so there are three windows (Window00, Window01,
  // Window03) and Window01 has no gauges.
  EXPECT_TRUE(HasNote(c, "p.cfg:15: section [Window01] repeated (first at line 11)", false));
  ASSERT_EQ(c.windows.size(), 3u);
  EXPECT_EQ(c.MainWindow().width, 100) << "the first size_mm";
  EXPECT_EQ(c.MainWindow().gauges.size(), 2u);
  EXPECT_EQ(c.MainWindow().gauges[0].gauge, "b");
  // A window with visible=0 is still created; only Window03, after the gap, is not.
  EXPECT_TRUE(c.windows[0].created && c.windows[1].created);
  EXPECT_FALSE(c.windows[2].created);
  EXPECT_TRUE(c.windows[1].gauges.empty()) << "the repeated section is not read";
}

// The cases show the order of choice. ident=MAIN_PANEL wins even when hidden; otherwise the first
// ident listed in VIEW_FORWARD_WINDOWS wins; otherwise the first window without visible=0;
// otherwise Window00 if all are hidden. A MAIN_PANEL after a number gap is not chosen. A panel
// with only canvases takes the lowest-numbered one, whose section name matches in any case.
TEST(PanelReading, TheMainPanelIsTheOneTheSimulatorShowsFirst) {
  const struct {
    const char* text;
    const char* main;
  } cases[] = {
      {"[Window00]\nvisible=0\n[Window01]\nvisible=1\n[Window02]\nident=MAIN_PANEL\nvisible=0\n", "Window02"},
      {"[Views]\nVIEW_FORWARD_WINDOWS=GPS_PANEL,MAIN\n[Window00]\nident=MAIN\n[Window01]\nident=GPS_PANEL\n",
       "Window01"},
      {"[Window00]\nvisible=0\n[Window01]\n", "Window01"},
      {"[Window00]\nvisible=0\n", "Window00"},
      {"[Window00]\nvisible=0\n[Window02]\nident=MAIN_PANEL\n[VCockpit01]\n", "Window00"},
      {"[VCockpit02]\nsize_mm=10,10\n[Vcockpit01]\nsize_mm=10,10\n", "VCockpit01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePanelConfig(c.text, "p.cfg").MainWindow().Name(), c.main) << c.text;
  }
  const PanelConfig c = ParsePanelConfig(
      "[Window Titles]\nWindow00=Main\nWindow01=GPS\n[Window00]\n[Window01]\nident=GPS_PANEL\n[VCockpit01]\n", "p.cfg");
  // FindWindow accepts a window number, a title in any case, an ident or a section name in any
  // case, and returns the index into windows; a name that matches nothing throws.
  EXPECT_EQ(c.FindWindow("1"), 1);
  EXPECT_EQ(c.FindWindow("gps"), 1);
  EXPECT_EQ(c.FindWindow("GPS_PANEL"), 1);
  EXPECT_EQ(c.FindWindow("vcockpit01"), 2);
  EXPECT_THROW(c.FindWindow("7"), PanelError);
  // Titles alone make no window, so asking for the main window throws.
  EXPECT_THROW(ParsePanelConfig("[Window Titles]\nWindow00=Main\n", "p.cfg").MainWindow(), PanelError);
}

TEST(PanelReading, APanelFileAsARealAircraftHasIt) {
  const std::string cfg = talvor::testing::SourcePath("tests/fixtures/panels/Aircraft/Talvor Tester/panel/panel.cfg");
  const PanelConfig c = talvor::ReadPanelConfig(cfg);
  EXPECT_EQ(c.MainWindow().Name(), "Window01") << "ident=MAIN_PANEL, not the hidden Window00";
  EXPECT_EQ(c.MainWindow().width, 1280);
  // The file gives only a width, so the height stays 0 here; it is taken later from the bitmap's
  // proportions.
  EXPECT_EQ(c.MainWindow().height, 0) << "from the bitmap's proportions";
  EXPECT_EQ(c.MainWindow().file, "panel.bmp");
  EXPECT_EQ(c.MainWindow().night_file, "panel_night.bmp");
  // The Latin-1 byte in the title is kept as it is, not converted.
  EXPECT_EQ(c.windows[3].title, "Manettes \xE0 gaz");
  std::vector<std::string> names;
  for (const PanelWindowConfig& w : c.windows) names.push_back(w.Name());
  // Windows come before canvases, each in section number order; the fixture has no Window04.
  EXPECT_EQ(names, (std::vector<std::string>{"Window00", "Window01", "Window02", "Window03", "Window05", "VCockpit01",
                                             "VCockpit02"}));
  // Window05 follows the missing Window04, so it is listed but not created.
  EXPECT_FALSE(c.windows[4].created);
  EXPECT_EQ(c.day_rgb, 0xFFFFFFu);
  EXPECT_EQ(c.night_rgb, 0xFF8040u);

  // Another aircraft's panel named by alias= is read in its place.
  const PanelConfig twin =
      talvor::ReadPanelConfig(talvor::testing::SourcePath("tests/fixtures/panels/Aircraft/Talvor Tester Twin/panel/panel.cfg"));
  // The twin's path resolves into the Talvor Tester folder, and folder is recomputed from that
  // resolved path, so files are looked up beside the panel that was actually read.
  EXPECT_EQ(twin.MainWindow().Name(), "Window01");
  EXPECT_EQ(twin.aliases.size(), 2u);
  EXPECT_EQ(twin.folder, talvor::DirOf(twin.path));
  EXPECT_NE(twin.path.find("Talvor Tester/panel/panel.cfg"), std::string::npos) << twin.path;
}

TEST(PanelReading, WhatIsNotAPanelFileIsSaidSo) {
  const std::string dir = talvor::testing::FreshDir("panel-not-a-file");
  const struct {
    std::string path, says;
  } cases[] = {
      {dir, dir + ": a folder, not a panel file (name the panel.cfg in it)"},
      {dir + "/none.cfg", dir + "/none.cfg: cannot read the panel file: it is not there"},
  };
  for (const auto& c : cases) {
    try {
      talvor::ReadPanelConfig(c.path);
      // Reached only when the read did not throw, which makes the case fail.
      ADD_FAILURE() << c.path;
    } catch (const PanelError& e) {
      EXPECT_EQ(std::string(e.what()), c.says);
    }
  }
}

}  // namespace
