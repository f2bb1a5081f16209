// render, check and serve's start on a panel file in the shape of a real
// aircraft's: what they draw and say, and their exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "emulator/panel/session.h"
#include "tests/test_support.h"

#if TALVOR_HAVE_RASTER
#include "emulator/pictures/png.h"
#endif

namespace {

namespace fs = std::filesystem;
using talvor::testing::ReadText;
using talvor::testing::WriteText;

using Result = talvor::testing::CommandResult;

// Each test works on its own copy of the fixture aircraft, under a directory named after the test.
class PanelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = talvor::testing::FreshDir(std::string("panel-cmd-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A copy of the aircraft folder, which a case may break.
    fs::copy(talvor::testing::SourcePath("tests/fixtures/panels/Aircraft"), dir + "/Aircraft",
             fs::copy_options::recursive);
    // The path is in single quotes because the aircraft folder's name has a space and the
    // arguments are passed as one string.
    panel = "'" + dir + "/Aircraft/Talvor Tester/panel/panel.cfg'";
  }

  Result Panel(const std::string& args) { return talvor::testing::RunTalvorPanel(dir, args); }

  std::string dir, panel;
};

TEST_F(PanelCommands, CheckSaysWhatTheSimulatorWillDoALineEach) {
  const Result r = Panel("check " + panel);
  // check exits 1 when at least one thing will not appear; fine.cfg below shows exit 0 when
  // nothing is wrong.
  EXPECT_EQ(r.code, 1) << "something will not appear\n" << r.err;
  // Each text only has to occur somewhere in the output. Some are fragments because the rest of
  // their line holds a path that depends on the test folder.
  const char* says[] = {
      "panel.cfg:11: note: title 'Ghost Window' names Window07, which has no section",
      "panel.cfg:53: will not appear: 'gauge10' repeated in [Window01] (lines 52 and 53)",
      "panel.cfg:54: note: gauge numbers in [Window01] skip from gauge10 to gauge12",
      "panel.cfg:55: note: gauge 'GNS430' at -20,520 reaches outside [Window01] (1280x560)",
      "panel.cfg:59: will not appear: gauge 'Spoiler' at 1400,600 lies outside [Window01]",
      "panel.cfg:80: will not appear: [Window05] comes after a gap in the window numbers (there is no Window04)",
      "panel.cfg:82: will not appear: background bitmap 'overhead.bmp' is not in the panel folder",
      "panel.cfg:99: will not appear: no gauge 'jovAltPreseletor' in ",
      "; did you mean 'jovAltPreselector'?",
      "panel.cfg:49: note: module 'fuel' is found as ",
      " will not appear, ",
  };
  for (const char* s : says) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;

  // A single titled window with a size and no gauges gives nothing that will not appear and no
  // notes, so check exits 0 and prints only the summary.
  WriteText(dir + "/fine.cfg", "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=100,100\n");
  const Result fine = Panel("check fine.cfg");
  EXPECT_EQ(fine.code, 0) << fine.out << fine.err;
  EXPECT_EQ(fine.out, "fine.cfg: 0 things will not appear, 0 notes\n");
}

TEST_F(PanelCommands, ALineThatCannotBeReadStopsEveryCommandNamingIt) {
  const std::string cfg = dir + "/Aircraft/Talvor Tester/panel/panel.cfg";
  // Each case appends to the untouched text, so the line it names is counted on from the end of
  // the fixture file.
  const std::string good = ReadText(cfg);
  const struct {
    std::string added, says;
  } cases[] = {
      {"\r\n[Window06]\r\ngauge00=jovTalvorSpoiler, 1,2", "panel.cfg:112: gauge entry without '!'"},
      {"\r\n[Window06\r\n", "panel.cfg:111: expected a section name in brackets"},
  };
  for (const auto& c : cases) {
    WriteText(cfg, good + c.added);
    // render and check must both refuse: exit 2, standard error starting with the program's name,
    // and the message naming the file and line of the fault.
    for (const std::string& command : {"render " + panel + " -o out.png", "check " + panel}) {
      const Result r = Panel(command);
      EXPECT_EQ(r.code, 2) << command;
      EXPECT_EQ(r.err.rfind("talvor-panel: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  // render stopped before writing, so no image exists.
  EXPECT_FALSE(fs::exists(dir + "/out.png"));
}

#if TALVOR_HAVE_RASTER
TEST_F(PanelCommands, RenderDrawsTheMainPanelAWindowOrTheScreen) {
  const struct {
    std::string options;
    int width, height;
  } cases[] = {
      {"", 640, 280},
      {" --night --scale 0.5", 320, 140},
      {" --window GPS", 240, 160},
      {" --window 'Manettes \xE0 gaz'", 100, 120},
      {" --window VCockpit01", 512, 512},
      {" --screen 1024x768", 1024, 768},
  };
  for (const auto& c : cases) {
    // The time is the same for every case. By the expected sizes, --scale 0.5 halves the default
    // 640 by 280 to 320 by 140, and --screen makes the image the screen's size.
    const Result r = Panel("render " + panel + " -o out.png --time 10:00:00" + c.options);
    ASSERT_EQ(r.code, 0) << c.options << "\n" << r.err;
    const talvor::Raster png = talvor::ReadPng(dir + "/out.png");
    EXPECT_EQ(png.width, c.width) << c.options;
    EXPECT_EQ(png.height, c.height) << c.options;
  }
  // One warning a module, saying why; the run goes on.
  const Result r = Panel("render " + panel + " -o out.png");
  EXPECT_NE(r.err.find("comms.gau: not found in the panel folder"), std::string::npos) << r.err;
  // A second search from one past the first hit must find nothing, so the missing module is
  // reported once, however many gauges use it.
  EXPECT_EQ(r.err.find("comms.gau: not found", r.err.find("comms.gau: not found") + 1), std::string::npos)
      << "once for the module, not once a gauge";
  const Result unknown = Panel("render " + panel + " -o out.png --window Overhead2");
  EXPECT_EQ(unknown.code, 2);
  // An unknown window exits 2, and the message lists the windows the file has, with their titles.
  EXPECT_NE(unknown.err.find("no window or canvas 'Overhead2'; it has Window00 'Radios (pop-up)', Window01"),
            std::string::npos)
      << unknown.err;
}
#endif

}  // namespace
