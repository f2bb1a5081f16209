// The previewer's layout editing, without a socket: the layout route, saving
// an edit into a panel file of our own (CRLF, Latin-1, a background bitmap,
// another module's gauge with a fifth field) and refusing to write over a
// file changed behind the page's back.
#include <gtest/gtest.h>

#if TALVOR_HAVE_SERVE
#include "emulator/serve/serve.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/sounds.h"
#include "tests/test_support.h"

namespace talvor {
namespace {

using json = nlohmann::json;

// An 800 x 600 24-bit bitmap: the main window's 400 x 300 units are drawn
// two pixels each.
std::string Bitmap(int w, int h) {
  // BMP rows are padded to a multiple of 4 bytes. For w = 800, 800 × 3 = 2400 is already a
  // multiple of 4, so row = 2400.
  const int row = (w * 3 + 3) & ~3;
  // 54 bytes covers the 14-byte file header plus the 40-byte info header. For 800 × 600 that gives
  // 54 + 2400 × 600 = 1,440,054 bytes.
  const uint32_t size = 54 + static_cast<uint32_t>(row * h);
  std::string b(size, '\0');
  // put writes v little-endian into `bytes` bytes starting at offset `at`, the byte order BMP
  // header fields use.
  const auto put = [&b](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  // Offset 2 holds the whole file size, offset 10 the start of the pixel data (54), and offset 14
  // the info header's size (40).
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  // Width and height follow at offsets 18 and 22. The pixels, and every header field not set here,
  // stay zero.
  put(18, static_cast<uint32_t>(w), 4);
  put(22, static_cast<uint32_t>(h), 4);
  // One plane and 24 bits per pixel. Compression is left at zero, meaning none.
  put(26, 1, 2);
  put(28, 24, 2);
  return b;
}

// Latin-1 (\xe9, \xe0), CRLF, odd spacing, no final newline.
const char* const kPanel =
    "// Cockpit d'essai, r\xe9gl\xe9 \xe0 la main for the layout tests\r\n"
    "[Window Titles]\r\n"
    "Window00=Main Panel\r\n"
    "Window01=Radios\r\n"
    "\r\n"
    "[Window00]\r\n"
    "file=Main.bmp\r\n"
    "size_mm=400,300\r\n"
    "ident=MAIN_PANEL\r\n"
    "gauge00=jovTalvor!Airspeed, 10,10,100,100\r\n"                 // line 10
    "gauge01=Maker\\comms!NAV1 Radio,  150,20,120,40,COM1\r\n"    // line 11
    "gauge02=jovTalvor!Davtron 803, 300,10\r\n"                    // line 12
    "; the radios pop up\r\n"
    "\r\n"
    "[Window01]\r\n"
    "size_mm=500,200\r\n"
    "visible=0\r\n"
    "gauge00=jovTalvor!GMA340, 0,0,500,102";                       // line 18

// The text is split after each '\n' with the newline kept, so CRLF endings survive comparison and
// index i holds file line i + 1. The last piece is whatever follows the final newline: kPanel's
// last gauge line with no ending, or an empty string when the text ends in '\n'.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t end = bytes.find('\n', at);
    out.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

class LayoutEditTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the test, holding kPanel and an 800 × 600 Main.bmp.
  // Window00's 400 × 300 units therefore map to two pixels a unit.
  void SetUp() override {
    dir_ = testing::FreshDir(std::string("layout-edit-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    path_ = dir_ + "/panel.cfg";
    testing::WriteText(path_, kPanel);
    testing::WriteText(dir_ + "/Main.bmp", Bitmap(800, 600));
    const PanelConfig config = ReadPanelConfig(path_);
    PanelModules modules = FindPanelModules(config, {"", Session::DefaultModulePath()});
    PreviewOptions options;
    options.panel_path = path_;
    options.module_path = Session::DefaultModulePath();
    options.lookup = {"", Session::DefaultModulePath()};
    options.panel_module = modules.module_path;
    options.sound_dir = dir_ + "/sounds";
    WriteSounds(options.sound_dir);
    // The previewer's first reading of the file is revision 1, which is why Save defaults to
    // sending 1.
    previewer_ = std::make_unique<Previewer>(OpenPanelSession(config, modules), options);
  }

  // Requests go straight to Handle, with no socket. Only POSTs get the JSON content type, which
  // the refusal test shows is required, and a null body is sent as an empty string. Every reply
  // body is parsed as JSON.
  std::pair<int, json> Call(const std::string& method, const std::string& path, const json& body = nullptr,
                            const std::map<std::string, std::string>& query = {}) {
    std::map<std::string, std::string> headers{{"host", "127.0.0.1:8018"}};
    if (method == "POST") headers["content-type"] = "application/json";
    const HttpResponse r = previewer_->Handle({method, path, query, body.is_null() ? "" : body.dump(), headers});
    return {r.status, json::parse(r.body)};
  }
  json Layout() {
    auto [status, body] = Call("GET", "/api/layout");
    EXPECT_EQ(status, 200) << body.dump();
    return body;
  }
  // The revision sent must match the reading the edits were made against. A stale or changed
  // reading is answered 409 with a reason of "revision" or "changed".
  std::pair<int, json> Save(const json& edits, uint64_t revision = 1) {
    return Call("POST", "/api/layout/save", {{"revision", revision}, {"edits", edits}});
  }
  // Finds a layout entry by its 1-based line number in the file. If none matches, it records a
  // failure and returns null.
  static json Line(const json& layout, int line) {
    for (const json& l : layout["lines"])
      if (l["line"] == line) return l;
    ADD_FAILURE() << "no line " << line << " in " << layout.dump();
    return {};
  }
  static json Gauge(const json& panel, const std::string& name) {
    for (const json& g : panel["gauges"])
      if (g["name"] == name) return g;
    ADD_FAILURE() << "no " << name << " on the panel";
    return {};
  }

  std::string dir_, path_;
  std::unique_ptr<Previewer> previewer_;
};

TEST_F(LayoutEditTest, LayoutGivesEachGaugeLineInItsWindowsUnits) {
  const json layout = Layout();
  ASSERT_TRUE(layout["editable"].get<bool>());
  EXPECT_EQ(layout["windows"][0]["size_mm"], json({400, 300}));
  // Both axes: 800 / 400 = 2 and 600 / 300 = 2.
  EXPECT_EQ(layout["windows"][0]["pixels_per_unit"], json({2.0, 2.0}));  // the bitmap's 800 x 600
  EXPECT_EQ(layout["windows"][1]["section"], "Window01");

  const json airspeed = Line(layout, 10);
  EXPECT_EQ(airspeed["name"], "jovTalvor!Airspeed");
  EXPECT_TRUE(airspeed["ours"].get<bool>());
  EXPECT_EQ(json::array({airspeed["x"], airspeed["y"], airspeed["w"], airspeed["h"]}), json({10, 10, 100, 100}));
  const json radio = Line(layout, 11);
  EXPECT_FALSE(radio["ours"].get<bool>());
  EXPECT_EQ(radio["parameter"], "COM1");
  // A line without a size: the size the gauge is drawn at, in units.
  const json clock = Line(layout, 12);
  EXPECT_FALSE(clock["sized"].get<bool>());
  EXPECT_GT(clock["w"].get<int>(), 0);
  EXPECT_EQ(Line(layout, 18)["window"], 1);
  bool offers_clock = false;
  for (const json& g : layout["gauges"]) offers_clock |= g["name"] == "jovTalvor!Davtron 803";
  EXPECT_TRUE(offers_clock);
}

TEST_F(LayoutEditTest, SaveRewritesOnlyTheEditedLinesAndRunsTheSavedFile) {
  const std::string before = testing::ReadText(path_);
  const auto [status, reply] = Save(json::array({
      json{{"line", 10}, {"x", 20}, {"y", 30}},
      json{{"line", 11}, {"x", 160}, {"y", 200}, {"w", 130}, {"h", 44}},
  }));
  ASSERT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(reply["changed_lines"], json({10, 11}));
  // The backup holds the file's bytes exactly as they were before the save.
  EXPECT_EQ(reply["backup"], path_ + ".talvor-backup");
  EXPECT_EQ(testing::ReadText(reply["backup"].get<std::string>()), before);

  // The save must keep the line count, and every untouched line must stay byte-for-byte the same,
  // Latin-1 comment and CRLF included.
  const std::vector<std::string> was = Lines(before), now = Lines(testing::ReadText(path_));
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < was.size(); ++i) {
    if (i + 1 == 10 || i + 1 == 11) continue;
    EXPECT_EQ(now[i], was[i]) << "line " << i + 1;
  }
  EXPECT_NE(now[9].find("20,30"), std::string::npos) << now[9];
  EXPECT_EQ(now[9].substr(now[9].size() - 2), "\r\n");
  // Another module's line keeps its module text and its fifth field.
  EXPECT_NE(now[10].find("Maker\\comms!NAV1 Radio"), std::string::npos) << now[10];
  EXPECT_NE(now[10].find("160,200,130,44,COM1"), std::string::npos) << now[10];
  // "written" lists each new line's text without its CRLF, in the order of the edits.
  EXPECT_EQ(reply["written"][1]["text"], now[10].substr(0, now[10].size() - 2));

  // The previewer runs the saved file as any save of it: pages are told of
  // the reload and lay the panel out again.
  const json panel = Call("GET", "/api/panel").second;
  // since=0 with wait=0 answers at once. The reload count of 1 shows the save was taken up as a
  // reload.
  EXPECT_EQ(Call("GET", "/api/frame", nullptr, {{"since", "0"}, {"wait", "0"}}).second["panel_file"]["reloads"], 1);
  const json airspeed = Gauge(panel, "Airspeed");
  // The new place of 20,30 units, at two pixels a unit, gives 40,60 pixels.
  EXPECT_EQ(json::array({airspeed["x"], airspeed["y"]}), json({40, 60}));  // two pixels a unit
  EXPECT_EQ(Line(Layout(), 11)["x"], 160);
  // The save moved the revision from 1 to 2, so the next save must send 2.
  EXPECT_EQ(Layout()["revision"], 2);

  // A second save keeps the first backup and makes another.
  const auto [again, second] = Save(json::array({json{{"line", 10}, {"x", 0}, {"y", 0}}}), 2);
  ASSERT_EQ(again, 200) << second.dump();
  EXPECT_EQ(second["backup"], path_ + ".talvor-backup.2");
  EXPECT_EQ(testing::ReadText(path_ + ".talvor-backup"), before);
}

TEST_F(LayoutEditTest, AddRemoveAndMoveToAnotherWindow) {
  // One save can add a gauge, remove a line and move a line into another window, with windows
  // named by their section.
  const auto [status, reply] = Save(json::array({
      json{{"add", "jovTalvor!Davtron 803"}, {"window", "Window01"}, {"x", 10}, {"y", 110}, {"w", 80}, {"h", 80}},
      json{{"line", 12}, {"remove", true}},
      json{{"line", 10}, {"window", "Window01"}, {"x", 200}, {"y", 100}},
  }));
  ASSERT_EQ(status, 200) << reply.dump();
  const json layout = Layout();
  std::vector<std::string> radios;
  for (const json& l : layout["lines"]) {
    // Collects Window01's entries as name@x, in the order the layout lists them.
    if (l["window"] == 1) radios.push_back(l["name"].get<std::string>() + "@" + std::to_string(l["x"].get<int>()));
  }
  EXPECT_EQ(radios, (std::vector<std::string>{"jovTalvor!GMA340@0", "jovTalvor!Davtron 803@10", "jovTalvor!Airspeed@200"}))
      << layout.dump();
  for (const json& l : layout["lines"]) EXPECT_FALSE(l["window"] == 0 && l["name"] == "jovTalvor!Davtron 803");
  // The module's line, in the file: a new number after Window01's last.
  const std::string text = testing::ReadText(path_);
  // The added gauge takes gauge01, the number after Window01's only gauge00.
  EXPECT_NE(text.find("gauge01=jovTalvor!Davtron 803"), std::string::npos) << text;
}

TEST_F(LayoutEditTest, AFileChangedBehindThePageIsNotWrittenOver) {
  // The file is changed without going through the previewer, whose reading is still revision 1.
  const std::string theirs = std::string(kPanel) + "\r\n; edited elsewhere";
  testing::WriteText(path_, theirs);
  const auto [status, reply] = Save(json::array({json{{"line", 10}, {"x", 20}, {"y", 30}}}));
  EXPECT_EQ(status, 409) << reply.dump();
  EXPECT_EQ(reply["reason"], "changed");
  EXPECT_NE(reply["error"].get<std::string>().find(path_), std::string::npos) << reply.dump();
  EXPECT_EQ(testing::ReadText(path_), theirs);
  // A refused save leaves no backup behind.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".talvor-backup"));
  // The panel keeps the old layout: 10 units × 2 = 20 pixels.
  EXPECT_EQ(Gauge(Call("GET", "/api/panel").second, "Airspeed")["x"], 20);  // as before: 10 units

  // Read again, the file as it is now is edited; the old reading is refused.
  const auto [reloaded, fresh] = Call("POST", "/api/layout/reload", {{"revision", 1}});
  ASSERT_EQ(reloaded, 200) << fresh.dump();
  EXPECT_EQ(Save(json::array({json{{"line", 10}, {"x", 20}, {"y", 30}}}), 1).first, 409);
  const auto [saved, written] = Save(json::array({json{{"line", 10}, {"x", 20}, {"y", 30}}}), 2);
  ASSERT_EQ(saved, 200) << written.dump();
  EXPECT_NE(testing::ReadText(path_).find("; edited elsewhere"), std::string::npos);
}

TEST_F(LayoutEditTest, AFileTakenUpAfterAnEditorSavedItIsEditedAsItIsNow) {
  // Saved in an editor with a line before the gauges, then taken up as the
  // watch takes it up: the next edit is of the file as it now is, the
  // airspeed on line 11.
  const std::string theirs = std::string("; a note\r\n") + kPanel;
  testing::WriteText(path_, theirs);
  // ReloadPanel returns an empty string on success, as the watch would take the file up.
  ASSERT_EQ(previewer_->ReloadPanel(), "");
  const json layout = Layout();
  EXPECT_EQ(layout["revision"], 2);
  EXPECT_EQ(Line(layout, 11)["name"], "jovTalvor!Airspeed");
  // An old revision against a file the previewer has already taken up is refused with "revision",
  // not "changed".
  EXPECT_EQ(Save(json::array({json{{"line", 11}, {"x", 20}, {"y", 30}}}), 1).second["reason"], "revision");
  const auto [status, reply] = Save(json::array({json{{"line", 11}, {"x", 20}, {"y", 30}}}), 2);
  ASSERT_EQ(status, 200) << reply.dump();
  EXPECT_EQ(reply["changed_lines"], json({11}));
  const std::vector<std::string> now = Lines(testing::ReadText(path_));
  EXPECT_EQ(now[0], "; a note\r\n");
  EXPECT_NE(now[10].find("20,30"), std::string::npos) << now[10];
  EXPECT_EQ(testing::ReadText(reply["backup"].get<std::string>()), theirs);
  EXPECT_EQ(Gauge(Call("GET", "/api/panel").second, "Airspeed")["x"], 40);  // two pixels a unit
  const int revision = reply["revision"].get<int>();
  // The revision went 1, then 2 on reload, then 3 on save.
  EXPECT_EQ(revision, 3);

  // Broken in the editor: not taken up, and not written over.
  const std::string broken = testing::ReadText(path_) + "\r\ngauge01=jovTalvor!Davtron 803, 10";
  testing::WriteText(path_, broken);
  EXPECT_NE(previewer_->ReloadPanel(), "");
  const auto [refused, why] = Save(json::array({json{{"line", 11}, {"x", 0}, {"y", 0}}}), static_cast<uint64_t>(revision));
  EXPECT_EQ(refused, 409) << why.dump();
  EXPECT_EQ(why["reason"], "changed");
  EXPECT_EQ(testing::ReadText(path_), broken);
}

TEST_F(LayoutEditTest, ABadEditIsRefusedAndNothingIsWritten) {
  const std::string before = testing::ReadText(path_);
  const struct {
    const char* what;
    json edits;
  } cases[] = {
      {"a comment line", json::array({json{{"line", 1}, {"x", 0}, {"y", 0}}})},
      {"a line twice", json::array({json{{"line", 10}, {"x", 0}, {"y", 0}}, json{{"line", 10}, {"remove", true}}})},
      {"no such window", json::array({json{{"line", 10}, {"window", "Window09"}, {"x", 0}, {"y", 0}}})},
      {"not our gauge", json::array({json{{"add", "Maker\\comms!NAV1 Radio"}, {"window", "Window00"}, {"x", 0}, {"y", 0}}})},
      {"a width alone", json::array({json{{"line", 10}, {"x", 0}, {"y", 0}, {"w", 50}}})},
      {"a size of 0", json::array({json{{"line", 10}, {"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}})},
      {"a place out of range", json::array({json{{"line", 10}, {"x", 1e9}, {"y", 0}}})},
      {"a fraction", json::array({json{{"line", 10}, {"x", 1.5}, {"y", 0}}})},
      {"remove not a flag", json::array({json{{"line", 10}, {"remove", "yes"}}})},
      {"no list", json{{"line", 10}}},
  };
  // Ten bad edits: a comment line, a line edited twice, an unknown window, adding another module's
  // gauge, a width without a height, a zero size, x of 1e9, a fractional x, a non-boolean remove,
  // and edits that are not a list. Each must be answered 400 with an error.
  for (const auto& c : cases) {
    const auto [status, reply] = Save(c.edits);
    EXPECT_EQ(status, 400) << c.what << ": " << reply.dump();
    EXPECT_TRUE(reply.contains("error")) << c.what;
  }
  // After all ten cases the file is unchanged and no backup exists.
  EXPECT_EQ(testing::ReadText(path_), before);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".talvor-backup"));
  // Other pages' way in is refused as for every command.
  const HttpResponse foreign = previewer_->Handle(
      {"POST", "/api/layout/save", {}, json{{"revision", 1}, {"edits", json::array()}}.dump(), {{"host", "127.0.0.1:8018"}}});
  // This request is built by hand without the JSON content type that Call adds to POSTs, and is
  // refused with 415.
  EXPECT_EQ(foreign.status, 415);
}

}  // namespace
}  // namespace talvor
#endif
