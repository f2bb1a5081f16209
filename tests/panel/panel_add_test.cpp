// talvor-panel add on panel files in the shapes of builders' files: where
// the gauges go, what it prints, that it adds nothing twice, and that the
// rest of the file is left byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/session.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::testing::ReadText;
using talvor::testing::WriteText;
using Result = talvor::testing::CommandResult;

// Windows 00 to 05, titled, CRLF, Latin-1, other modules' gauges, one of ours already in a window.
std::string SixWindows() {
  std::string s =
      "// Panel f\xFCr die Club-Maschine\r\n"
      "[Window Titles]\r\n"
      "Window00=Main Panel\r\n"
      "Window01=GPS\r\n"
      "Window02=Radio Stack\r\n"
      "Window03=Throttle Quadrant\r\n"
      "Window04=Overhead\r\n"
      "Window05=Mini Panel\r\n"
      "\r\n";
  // Every window has the same keys in the same order. Only Window00 is visible and sized 1024 by
  // 768; the others are 800 by 400 with a space after the comma, and each ident differs.
  for (int i = 0; i < 6; ++i) {
    s += "[Window0" + std::to_string(i) + "]\r\nsize_mm=" + (i == 0 ? "1024,768" : "800, 400") +
         "\r\nvisible=" + (i == 0 ? "1" : "0") + "\r\nident=" + std::to_string(10000 + i) +
         "\r\n\tgauge00=other!thing,  10, 10, 100, 100\r\n";
    // Only Window00 gets this second foreign gauge, so it holds two gauges before anything is
    // added; the overlap test counts on that.
    if (i == 0) s += "\tgauge01=other!wide, 300, 0, 500, 90  ; Latin-1: \xB0" "C\r\n";
    s += "\r\n";
  }
  // The last line has no line end, so an edit that appended after it would have to change its
  // bytes, and ExpectOnlyAdded would report that.
  return s + "// end of panel";
}

// Each line with its line end.
std::vector<std::string> RawLines(const std::string& bytes) {
  // Splits on '\n' alone, so a CRLF line keeps its '\r' and comparisons stay byte for byte. Text
  // after the last '\n' becomes a line of its own, and empty input gives no lines.
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    end = end == std::string::npos ? bytes.size() : end + 1;
    out.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return out;
}

// The line numbers "file:N: text" lines of `out` name.
std::set<int> PrintedLines(const std::string& out, const std::string& file) {
  std::set<int> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    // Only lines starting with the file name and a colon count. atoi reads the number after the
    // colon, so "panel.cfg:9: Window06=..." gives 9, while "panel.cfg: nothing added" gives 0.
    if (l.rfind(file + ":", 0) == 0) lines.insert(std::atoi(l.c_str() + file.size() + 1));
  }
  // Drops the 0 that summary lines without a number produce, leaving only real line numbers.
  lines.erase(0);
  return lines;
}

// `before` is `after` with some lines taken out: each printed, or blank. Every other byte as it was.
void ExpectOnlyAdded(const std::string& before, const std::string& after, const std::set<int>& printed) {
  const std::vector<std::string> a = RawLines(before), b = RawLines(after);
  size_t i = 0;
  // Walks the new lines in order, matching each to the next unmatched old line. A line that does
  // not match counts as added and must be one that add printed (by its 1-based number in the new
  // file) or an empty line.
  for (size_t j = 0; j < b.size(); ++j) {
    if (i < a.size() && b[j] == a[i]) {
      ++i;
    } else {
      const bool blank = b[j] == "\r\n" || b[j] == "\n";
      EXPECT_TRUE(printed.count(static_cast<int>(j) + 1) != 0 || blank) << "line " << j + 1 << ": " << b[j];
    }
  }
  // If an old line was altered rather than kept, the greedy match stalls on it and i stops short
  // of the end, which this check catches.
  EXPECT_EQ(i, a.size()) << "a line of the file as it was is missing or changed: " << (i < a.size() ? a[i] : "");
}

class PanelAdd : public ::testing::Test {
 protected:
  // Each test gets its own directory named after the test, so files and backups from one test
  // never meet another's.
  void SetUp() override {
    dir = talvor::testing::FreshDir(std::string("panel-add-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    WriteText(dir + "/panel.cfg", SixWindows());
    talvor::Session session(talvor::Session::DefaultModulePath());
    // The gauges the default module offers; the first tests compare what add placed against this
    // list.
    names = session.GaugeNames();
  }
  Result Panel(const std::string& args) { return talvor::testing::RunTalvorPanel(dir, args); }
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& f : fs::directory_iterator(dir)) out.insert(f.path().filename().string());
    return out;
  }
  std::string dir;
  std::vector<std::string> names;
};

TEST_F(PanelAdd, AllGaugesGoToANewWindowAfterTheLastOnceOnly) {
  const std::string before = SixWindows();
  // A dry run must exit 0 yet leave the file as written and create no backup, as the next two
  // checks confirm.
  const Result dry = Panel("add panel.cfg --dry-run");
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(ReadText(dir + "/panel.cfg"), before);
  EXPECT_EQ(Files(), std::set<std::string>{"panel.cfg"});

  const Result r = Panel("add panel.cfg");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string after = ReadText(dir + "/panel.cfg");
  // The backup holds the file as it was before this run.
  EXPECT_EQ(ReadText(dir + "/panel.cfg.talvor-backup"), before);
  // The dry run printed what the run did.
  EXPECT_EQ(dry.out.substr(0, dry.out.rfind("panel.cfg: ")), r.out.substr(0, r.out.rfind("panel.cfg: ")));
  EXPECT_NE(r.out.find("panel.cfg:9: Window06=Talvor Gauges\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("panel.cfg.talvor-backup"), std::string::npos) << r.out;
  ExpectOnlyAdded(before, after, PrintedLines(r.out, "panel.cfg"));

  const talvor::PanelConfig c = talvor::ParsePanelConfig(after, "panel.cfg");
  const talvor::PanelWindowConfig& w = c.windows.at(static_cast<size_t>(c.FindWindow("Talvor Gauges")));
  EXPECT_EQ(w.section, "Window06");
  EXPECT_TRUE(w.created && w.visible);
  std::vector<std::string> placed;
  for (const talvor::PanelGauge& g : w.gauges) {
    EXPECT_EQ(g.module, "jovTalvor");
    placed.push_back(g.gauge);
    // Each printed with its line.
    EXPECT_NE(r.out.find("panel.cfg:" + std::to_string(g.line) + ": gauge"), std::string::npos) << g.line;
  }
  std::sort(placed.begin(), placed.end());
  std::vector<std::string> all = names;
  std::sort(all.begin(), all.end());
  // Sorting both sides makes this a check that every gauge the module offers is placed exactly
  // once, in whatever order add chose.
  EXPECT_EQ(placed, all);

  const Result check = Panel("check panel.cfg");
  // check on the result must find nothing that will not appear, and must say nothing about the new
  // window.
  EXPECT_EQ(check.out.find("will not appear:"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("Window06"), std::string::npos) << check.out;
#if TALVOR_HAVE_RASTER
  const Result render = Panel("render panel.cfg --window 06 -o w6.png");
  EXPECT_EQ(render.code, 0) << render.err;
  EXPECT_EQ(render.err.find("Window06"), std::string::npos) << render.err;
#endif

  // Adding again must find every gauge placed already. It exits 0, reports nothing added, leaves
  // the file byte for byte and takes no second backup.
  const Result again = Panel("add panel.cfg");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_NE(again.out.find("panel.cfg: nothing added"), std::string::npos) << again.out;
  EXPECT_EQ(ReadText(dir + "/panel.cfg"), after);
  EXPECT_FALSE(fs::exists(dir + "/panel.cfg.talvor-backup.2"));
}

TEST_F(PanelAdd, IntoAnExistingWindowWhereTheyFitBesideItsGauges) {
  // The gauge and window are named in a different case from the module and the file. The checks
  // below expect them matched, with the gauge stored as "Davtron 803".
  const Result r = Panel("add panel.cfg 'davtron 803' Airspeed --window 'main panel'");
  ASSERT_EQ(r.code, 0) << r.err << r.out;
  const std::string after = ReadText(dir + "/panel.cfg");
  ExpectOnlyAdded(SixWindows(), after, PrintedLines(r.out, "panel.cfg"));
  const talvor::PanelConfig c = talvor::ParsePanelConfig(after, "panel.cfg");
  EXPECT_EQ(c.windows.size(), 6u);
  talvor::Session session(talvor::Session::DefaultModulePath());
  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> boxes;
  // Window00 is windows[0]. Its two foreign gauges keep the sizes in the file, while each added
  // one takes the size the session gives a fresh instance of that gauge.
  for (const talvor::PanelGauge& g : c.windows.at(0).gauges) {
    Box b{g.x, g.y, g.width, g.height};
    if (g.module == "jovTalvor") {
      EXPECT_TRUE(g.gauge == "Davtron 803" || g.gauge == "Airspeed") << g.gauge;
      const talvor::InstanceInfo info = session.Info(session.AddGauge(g.gauge));
      b.w = info.width;
      b.h = info.height;
      // 1024 by 768 is Window00's size_mm, so each added gauge must fit wholly inside it.
      EXPECT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.w <= 1024 && b.y + b.h <= 768) << g.gauge << " inside the window";
    }
    boxes.push_back(b);
  }
  // The two gauges from the file plus the two added.
  ASSERT_EQ(boxes.size(), 4u);
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      // Rectangle overlap with half-open edges: boxes that only touch do not count. For example,
      // one spanning x 10 to 110 and one starting at x 110.
      EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
          << "gauges " << i << " and " << j << " overlap";
    }
  }
  // All of them now: the two are there already, the others go to a window of their own.
  const Result rest = Panel("add panel.cfg");
  EXPECT_EQ(rest.code, 0) << rest.err;
  EXPECT_NE(rest.out.find("jovTalvor!Airspeed is on the panel already"), std::string::npos) << rest.out;
  const talvor::PanelConfig c2 = talvor::ParsePanelConfig(ReadText(dir + "/panel.cfg"), "panel.cfg");
  // FindWindow is given the number here; the new window holds every gauge except the two already
  // in Window00.
  EXPECT_EQ(c2.windows.at(static_cast<size_t>(c2.FindWindow("06"))).gauges.size(), names.size() - 2);
}

TEST_F(PanelAdd, WhatCannotBeDoneIsSaidAndTheFileLeftAlone) {
  // Each case must exit 2, give its message on standard error, leave panel.cfg as SixWindows wrote
  // it and create no other file. S_TEC56 appears twice so that both the complaint and the
  // suggested name are checked. Window04 is 800 by 400, so at 700,300 only 100 by 100 is left.
  const struct {
    std::string args, says;
    int code;
  } cases[] = {
      {"S_TEC56", "no gauge 'S_TEC56' in ", 2},
      {"S_TEC56", "did you mean 'S_TEC55'?", 2},
      {"--window 09", "no window or canvas '09'", 2},
      {"jovAltPreselector --window Overhead --at 700,300", "no room in [Window04]", 2},
      {"--at 1,x", "--at: expected X,Y", 2},
  };
  for (const auto& c : cases) {
    const Result r = Panel("add panel.cfg " + c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(ReadText(dir + "/panel.cfg"), SixWindows()) << c.args;
    EXPECT_EQ(Files(), std::set<std::string>{"panel.cfg"}) << c.args;
  }
}

}  // namespace
