// The panel-file editor: each edit changes only its own lines, byte for byte,
// on files in the shapes builders' files have; writing keeps a backup, never
// overwrites one, refuses a file changed since it was read and never leaves
// half a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_edit.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::PanelEdit;
using talvor::PanelError;
using talvor::testing::ReadText;
using talvor::testing::WriteText;

// CRLF, titles first, Latin-1 comments, tabs, a fifth field, empty size fields, a canvas.
const std::string kCrlf =
    "// Hauptpanel, \xFC" "berarbeitet\r\n"
    "[Window Titles]\r\n"
    "Window00=Main Panel\r\n"
    "Window01=GPS\r\n"
    "\r\n"
    "[Window00]\r\n"
    "file=panel_background.bmp\r\n"
    "size_mm=1024,768\r\n"
    "position=7\r\n"
    "visible=1\r\n"
    "ident=MAIN_PANEL\r\n"
    "\r\n"
    "gauge00=ClubPlane!Airspeed,  100,\t50,101,101\r\n"                        // 13
    "gauge01=jovTalvor!S_TEC55, 620, 400   // autopilot, H\xF6he\r\n"             // 14
    "Gauge02 = gpsunit!gps_500, 700,20, , , WIDE\r\n"                           // 15
    "gauge03=jovTalvor!Clock, 10, 10, 120, 60, 0x2\r\n"                        // 16
    "\r\n"
    "[Window01]\r\n"                                                           // 18
    "size_mm=400,300\r\n"
    "visible=0\r\n"
    "gauge00=gpsunit!gps_500,0,0,400,300\r\n"                                   // 21
    "; end of GPS\r\n"
    "\r\n"
    "[VCockpit01]\r\n"                                                         // 24
    "size_mm=512,512\r\n"
    "pixel_size=512,512\r\n"
    "texture=$Panel_1\r\n"
    "gauge00=ClubPlane!Attitude, 0, 0, 256, 256\r\n";                          // 28

// LF, a byte-order mark, titles after the windows, no final newline, a window with no gauges.
const std::string kLf =
    "\xEF\xBB\xBF[Window00]\n"
    "size_mm=640,480\n"
    "\tgauge00=jovTalvor!Airspeed,\t10,\t20\n"                                 // 3
    "\tgauge01=other!thing, 200, 20, 64\n"                                     // 4
    "\n"
    "[Window01]\n"                                                             // 6
    "size_mm=300,200\n"
    "\n"
    "[Window Titles]\n"
    "Window00 = Main\n"
    "Window01 = Radios";

// LF, no [Window Titles] at all, a repeated section.
const std::string kNoTitles =
    "[fltsim]\n"
    "\n"
    "[Window00]\n"
    "size_mm=800,600\n"
    "gauge00=a!b, 1, 2\n"                                                      // 5
    "[Window00]\n"                                                             // 6
    "gauge00=c!d, 3, 4\n"
    "[Window01]\n"                                                             // 8
    "size_mm=100,100\n"
    "gauge00=e!f, 5, 6\n";                                                     // 10

// Each line with its own line end, as the reader splits them.
std::vector<std::string> RawLines(std::string bytes) {
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    // A CRLF pair is one two-byte end, and a lone '\r' or '\n' is one byte. This numbering is what
    // the fixtures' line comments use.
    if (end < bytes.size()) end += bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
    out.push_back(bytes.substr(at, end - at));
    at = end;
  }
  return out;
}

// Every line that the edit does not name as changed is the original's, byte for byte and in order;
// the changed lines are exactly `expected` (lines of the result).
void ExpectOnlyChanged(const PanelEdit& e, const std::set<int>& expected, const std::string& what) {
  const std::vector<int> changed_list = e.ChangedLines();
  const std::set<int> changed(changed_list.begin(), changed_list.end());
  EXPECT_EQ(changed, expected) << what;
  const std::vector<std::string> before = RawLines(e.OriginalBytes()), after = RawLines(e.Bytes());
  std::string kept_before, kept_after;
  for (size_t n = 1; n <= before.size(); ++n) {
    // CurrentLine maps a line of the file as read to where it is now, and gives 0 once it is
    // removed. Removed lines and those now on a changed line are left out.
    const int now = e.CurrentLine(static_cast<int>(n));
    if (now != 0 && changed.count(now) == 0) kept_before += before[n - 1];
  }
  for (size_t n = 1; n <= after.size(); ++n) {
    if (changed.count(static_cast<int>(n)) == 0) kept_after += after[n - 1];
  }
  // Joining the kept lines on both sides makes any byte changed, lost or reordered outside the
  // changed lines fail. Lines that only shifted because of inserts still match.
  EXPECT_EQ(kept_after, kept_before) << what;
  // An edit must neither add nor drop the byte-order mark.
  EXPECT_EQ(e.Bytes().compare(0, 3, "\xEF\xBB\xBF") == 0, e.OriginalBytes().compare(0, 3, "\xEF\xBB\xBF") == 0)
      << what << ": the byte-order mark";
}

// n is 1-based; at() throws when the result has fewer lines.
std::string Line(const PanelEdit& e, int n) { return RawLines(e.Bytes()).at(static_cast<size_t>(n) - 1); }

const talvor::PanelGauge& GaugeAt(const talvor::PanelConfig& c, const std::string& window, int number) {
  // FindWindow accepts a section name or a title, as the tests below use both.
  const talvor::PanelWindowConfig& w = c.windows.at(static_cast<size_t>(c.FindWindow(window)));
  for (const talvor::PanelGauge& g : w.gauges) {
    if (g.number == number) return g;
  }
  // Throwing here makes a missing gauge fail the test instead of a wrong gauge being read.
  throw std::runtime_error("no gauge " + std::to_string(number) + " in " + window);
}

TEST(PanelEdit, EachEditChangesOnlyItsOwnLinesByteForByte) {
  const struct {
    const char* what;
    const std::string* file;
    std::function<std::set<int>(PanelEdit&)> edit;  // the lines it changes
    std::vector<std::pair<int, std::string>> lines;  // some lines of the result, whole
  } cases[] = {
      {"move keeps name, fifth field, blanks and comment", &kCrlf,
       [](PanelEdit& e) {
         // With no new size, width, height and the fifth field 0x2 stay as they were; only x and y
         // change.
         e.MoveGauge(16, 11, 12, std::nullopt, std::nullopt);
         return std::set<int>{16};
       },
       {{16, "gauge03=jovTalvor!Clock, 11, 12, 120, 60, 0x2\r\n"}}},
      {"move with a size on a line with none, before its comment", &kCrlf,
       [](PanelEdit& e) {
         // The line had only x and y. The sizes go in after them, and the spacing and comment that
         // followed are kept.
         e.MoveGauge(14, 600, 380, 300, 90);
         return std::set<int>{14};
       },
       {{14, "gauge01=jovTalvor!S_TEC55, 600, 380, 300, 90   // autopilot, H\xF6he\r\n"}}},
      {"move fills empty size fields, fifth field kept", &kCrlf,
       [](PanelEdit& e) {
         // Width 30 fills the first empty field; the height field stays empty and WIDE stays
         // fifth.
         e.MoveGauge(15, 1, 2, 30, std::nullopt);
         return std::set<int>{15};
       },
       {{15, "Gauge02 = gpsunit!gps_500, 1,2, 30, , WIDE\r\n"}}},
      {"move with tabs", &kLf,
       [](PanelEdit& e) {
         // A height with no width leaves the width field empty, and the new fields copy the line's
         // comma-and-tab separator.
         e.MoveGauge(3, -5, 7, std::nullopt, 40);
         return std::set<int>{3};
       },
       {{3, "\tgauge00=jovTalvor!Airspeed,\t-5,\t7,\t,\t40\n"}}},
      {"remove", &kCrlf,
       [](PanelEdit& e) {
         e.RemoveGauge(14);
         return std::set<int>{};
       },
       {{14, "Gauge02 = gpsunit!gps_500, 700,20, , , WIDE\r\n"}}},
      {"remove the last line of a file ending without a newline", &kNoTitles,
       [](PanelEdit& e) {
         e.RemoveGauge(10);
         return std::set<int>{};
       },
       {{9, "size_mm=100,100\n"}}},
      {"add after the last gauge, written as the section writes them", &kCrlf,
       [](PanelEdit& e) {
         EXPECT_EQ(e.AddGauge("window00", "jovTalvor!Airspeed", 5, 6, 70, 70), 17);
         return std::set<int>{17};
       },
       {{17, "gauge04=jovTalvor!Airspeed, 5, 6, 70, 70\r\n"}, {18, "\r\n"}}},
      {"add to a window with no gauges: the plain layout", &kLf,
       [](PanelEdit& e) {
         EXPECT_EQ(e.AddGauge("Window01", "jovTalvor!Clock", 1, 2, std::nullopt, std::nullopt), 8);
         return std::set<int>{8};
       },
       {{8, "gauge00=jovTalvor!Clock, 1, 2\n"}}},
      {"add to a canvas at the end of the file", &kCrlf,
       [](PanelEdit& e) {
         // A canvas takes gauges like a window; a width with no height writes three numbers only.
         EXPECT_EQ(e.AddGauge("VCockpit01", "jovTalvor!Clock", 256, 0, 128, std::nullopt), 29);
         return std::set<int>{29};
       },
       {{29, "gauge01=jovTalvor!Clock, 256, 0, 128\r\n"}}},
      {"add at the end of the file", &kNoTitles,
       [](PanelEdit& e) {
         // Appended after the file's last line, which keeps its own line end.
         EXPECT_EQ(e.AddGauge("Window01", "x!y", 1, 1, std::nullopt, std::nullopt), 11);
         return std::set<int>{11};
       },
       {{10, "gauge00=e!f, 5, 6\n"}, {11, "gauge01=x!y, 1, 1\n"}}},
      {"the first of a repeated section is the one added to", &kNoTitles,
       [](PanelEdit& e) {
         EXPECT_EQ(e.AddGauge("Window00", "x!y", 1, 1, std::nullopt, std::nullopt), 6);
         return std::set<int>{6};
       },
       {{6, "gauge01=x!y, 1, 1\n"}, {7, "[Window00]\n"}}},
      {"move to another window: next number there, text and fifth field kept", &kCrlf,
       [](PanelEdit& e) {
         EXPECT_EQ(e.MoveGaugeToSection(16, "Window01", 3, 4), 21);
         return std::set<int>{21};
       },
       {{15, "Gauge02 = gpsunit!gps_500, 700,20, , , WIDE\r\n"},
        {21, "gauge01=jovTalvor!Clock, 3, 4, 120, 60, 0x2\r\n"}}},
      {"new window after the last, titled, CRLF", &kCrlf,
       [](PanelEdit& e) {
         EXPECT_EQ(e.AddWindow("Talvor Gauges", {{"size_mm", "300,200"}, {"visible", "1"}}), "Window02");
         return std::set<int>{5, 23, 24, 25, 26};
       },
       {{5, "Window02=Talvor Gauges\r\n"}, {23, "\r\n"}, {24, "[Window02]\r\n"}, {27, "; end of GPS\r\n"}}},
      {"new window, titles after the windows and no final newline", &kLf,
       [](PanelEdit& e) {
         // The block goes after Window01's size_mm, at 8 to 10. The titles come last, so "Window01
         // = Radios" gains a line end and counts as changed. The new title copies its " = " and,
         // like the file, has no final newline.
         EXPECT_EQ(e.AddWindow("Talvor", {{"size_mm", "10,10"}}), "Window02");
         return std::set<int>{8, 9, 10, 14, 15};
       },
       {{7, "size_mm=300,200\n"}, {9, "[Window02]\n"}, {14, "Window01 = Radios\n"}, {15, "Window02 = Talvor"}}},
      {"new window and a [Window Titles] where the file has none", &kNoTitles,
       [](PanelEdit& e) {
         EXPECT_EQ(e.AddWindow("Talvor", {{"size_mm", "10,10"}}), "Window02");
         return std::set<int>{3, 4, 5, 14, 15, 16};
       },
       {{3, "[Window Titles]\n"}, {4, "Window02=Talvor\n"}, {6, "[Window00]\n"}, {15, "[Window02]\n"}}},
  };
  for (const auto& c : cases) {
    // The text is taken as given; the name is what error messages start with.
    PanelEdit e = PanelEdit::FromBytes(*c.file, "panel.cfg");
    const std::set<int> changed = c.edit(e);
    ExpectOnlyChanged(e, changed, c.what);
    for (const auto& [n, text] : c.lines) EXPECT_EQ(Line(e, n), text) << c.what << ", line " << n;
    // What the simulator reads from the result is still a panel.
    EXPECT_NO_THROW(talvor::ParsePanelConfig(e.Bytes(), "panel.cfg")) << c.what;
  }
}

TEST(PanelEdit, ReadBackTheEditsMeanWhatTheySay) {
  PanelEdit e = PanelEdit::FromBytes(kCrlf, "panel.cfg");
  // Line numbers stay those of the file as read, whatever came before.
  e.RemoveGauge(13);
  e.MoveGauge(15, 40, 41, 42, 43);
  // Width left out and height 9 read back as width 0, height 9.
  const int added = e.AddGauge("Window00", "jovTalvor!Audio", 1, 2, std::nullopt, 9);
  e.MoveGauge(16, 0, 0, std::nullopt, std::nullopt);
  const std::string window = e.AddWindow("Extra", {{"size_mm", "100,50"}});
  // window is the section name AddWindow returned; 14 is S_TEC55's line as read, and it becomes
  // the new window's gauge00.
  e.MoveGaugeToSection(14, window, 7, 8);
  const talvor::PanelConfig c = talvor::ParsePanelConfig(e.Bytes(), "panel.cfg");
  EXPECT_TRUE(c.notes.empty()) << c.Warnings().front();
  // GPS keeps number 2 from "Gauge02", though gauge00 was removed and gauge01 moved away.
  const talvor::PanelGauge& gps = GaugeAt(c, "Window00", 2);
  EXPECT_EQ(std::tie(gps.gauge, gps.x, gps.y, gps.width, gps.height, gps.parameter),
            std::make_tuple(std::string("gps_500"), 40, 41, 42, 43, std::string("WIDE")));
  const talvor::PanelGauge& audio = GaugeAt(c, "Window00", 4);
  EXPECT_EQ(std::tie(audio.gauge, audio.width, audio.height), std::make_tuple(std::string("Audio"), 0, 9));
  EXPECT_GT(added, 0);
  const talvor::PanelGauge& moved = GaugeAt(c, "Extra", 0);
  EXPECT_EQ(std::tie(moved.gauge, moved.x, moved.y), std::make_tuple(std::string("S_TEC55"), 7, 8));
  EXPECT_EQ(c.windows.at(static_cast<size_t>(c.FindWindow("Extra"))).width, 100);
  EXPECT_TRUE(c.windows.at(static_cast<size_t>(c.FindWindow("Extra"))).created);
}

TEST(PanelEdit, OnlyGaugeLinesOfWindowsCanBeMovedOrRemoved) {
  PanelEdit e = PanelEdit::FromBytes(kCrlf, "panel.cfg");
  // 1, 3, 6, 8, 17 and 22 are a comment, a title, a header, a key, a blank line and a comment; 0
  // and 99 lie outside the file. Each error must start with the file and the line asked for.
  for (const int line : {1, 3, 6, 8, 17, 22, 0, 99}) {
    try {
      e.MoveGauge(line, 1, 1, std::nullopt, std::nullopt);
      ADD_FAILURE() << "line " << line << " moved";
    } catch (const PanelError& err) {
      EXPECT_EQ(std::string(err.what()).rfind("panel.cfg:" + std::to_string(line) + ": ", 0), 0u) << err.what();
    }
    EXPECT_THROW(e.RemoveGauge(line), PanelError) << line;
  }
  // AddGauge refuses the titles section, a window the file lacks, and gauge text with a comma in
  // it.
  EXPECT_THROW(e.AddGauge("Window Titles", "a!b", 0, 0, std::nullopt, std::nullopt), PanelError);
  EXPECT_THROW(e.AddGauge("Window07", "a!b", 0, 0, std::nullopt, std::nullopt), PanelError);
  EXPECT_THROW(e.AddGauge("Window00", "a!b, 3", 0, 0, std::nullopt, std::nullopt), PanelError);
  EXPECT_THROW(e.MoveGaugeToSection(13, "Window09", 0, 0), PanelError);
  e.RemoveGauge(13);
  // A removed line cannot be edited again. CurrentLine gives it 0, and the line after it moves up
  // to 13.
  EXPECT_THROW(e.MoveGauge(13, 1, 1, std::nullopt, std::nullopt), PanelError) << "removed already";
  EXPECT_EQ(e.CurrentLine(13), 0);
  EXPECT_EQ(e.CurrentLine(14), 13);
}

class PanelEditWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = talvor::testing::FreshDir(std::string("panel-edit-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path = dir + "/panel.cfg";
    WriteText(path, kCrlf);
  }
  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& f : fs::directory_iterator(dir)) out.insert(f.path().filename().string());
    return out;
  }
  std::string dir, path;
};

TEST_F(PanelEditWrite, WritesWholeKeepingEveryEarlierBackup) {
  PanelEdit first = PanelEdit::Read(path);
  first.MoveGauge(14, 1, 2, std::nullopt, std::nullopt);
  // Write saves the whole new text, copies the file as read to panel.cfg.talvor-backup and reports
  // the changed lines.
  const PanelEdit::Written w1 = first.Write(path);
  EXPECT_EQ(ReadText(path), first.Bytes());
  EXPECT_EQ(w1.backup, path + ".talvor-backup");
  EXPECT_EQ(ReadText(w1.backup), kCrlf);
  EXPECT_EQ(w1.changed_lines, std::vector<int>{14});

  PanelEdit second = PanelEdit::Read(path);
  second.RemoveGauge(14);
  const PanelEdit::Written w2 = second.Write(path);
  // The first backup name is taken, so this write gets the .2 name and the first backup still
  // holds kCrlf.
  EXPECT_EQ(w2.backup, path + ".talvor-backup.2");
  EXPECT_EQ(ReadText(w1.backup), kCrlf) << "an older backup is never overwritten";
  EXPECT_EQ(ReadText(w2.backup), first.Bytes());
  EXPECT_EQ(ReadText(path), second.Bytes());
  EXPECT_EQ(Files(), (std::set<std::string>{"panel.cfg", "panel.cfg.talvor-backup", "panel.cfg.talvor-backup.2"}));

  // Nothing changed: nothing written, no backup.
  const PanelEdit::Written w3 = PanelEdit::Read(path).Write(path);
  // An empty backup name means nothing was written.
  EXPECT_EQ(w3.backup, "");
  EXPECT_EQ(Files().size(), 3u);
}

TEST_F(PanelEditWrite, AFileChangedSinceItWasReadIsLeftAsItIs) {
  // Two ways the file changes after Read: a line is appended, or the file is deleted (the empty
  // string marks that case).
  for (const std::string& meanwhile : {kCrlf + "// saved in Notepad\r\n", std::string()}) {
    WriteText(path, kCrlf);
    PanelEdit e = PanelEdit::Read(path);
    e.MoveGauge(14, 1, 2, std::nullopt, std::nullopt);
    if (meanwhile.empty()) {
      fs::remove(path);
    } else {
      WriteText(path, meanwhile);
    }
    // Write refuses with PanelChanged when the file on disk is no longer what Read saw.
    EXPECT_THROW(e.Write(path), talvor::PanelChanged);
    if (!meanwhile.empty()) {
      EXPECT_EQ(ReadText(path), meanwhile);
    }
    // No backup, no temporary.
    EXPECT_EQ(Files(), meanwhile.empty() ? std::set<std::string>{} : std::set<std::string>{"panel.cfg"});
  }
}

TEST_F(PanelEditWrite, AFileThatCannotBeReadIsNamed) {
  // A missing file and a directory both fail to read, and the message starts with the path given.
  for (const std::string& missing : {dir + "/nope.cfg", dir}) {
    try {
      PanelEdit::Read(missing);
      ADD_FAILURE() << missing;
    } catch (const PanelError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(missing + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
