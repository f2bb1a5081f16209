// The previewer's request handling, without a socket: requests go straight
// to Previewer::Handle, and (until Start) commands run on the test's thread
// while Tick() advances the panel.
#include <gtest/gtest.h>

#if TALVOR_HAVE_SERVE
#include "emulator/serve/serve.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/load/module_loader.h"
#include "emulator/panel/names.h"
#include "emulator/panel/sounds.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/test_support.h"

namespace talvor {
namespace {

using json = nlohmann::json;

struct Reply {
  int status;
  json body;
};

// The width of a base64 PNG, from its IHDR (bytes 16..19).
uint32_t PngWidth(const std::string& png) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 3 < 32 && i + 3 < png.size(); i += 4) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n = (n << 6) | static_cast<uint32_t>(kDigits.find(png[i + k]));
    bytes.insert(bytes.end(), {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  }
  if (bytes.size() < 20) return 0;
  return (uint32_t(bytes[16]) << 24) | (uint32_t(bytes[17]) << 16) | (uint32_t(bytes[18]) << 8) | bytes[19];
}

class ServeTest : public ::testing::Test {
 protected:
  // The real module's gauges, side by side. `prepare` may put files into
  // the sound folder before the previewer's own are written.
  void Open(const std::vector<std::string>& gauges, PreviewOptions options = {},
            const std::function<void(const std::string&)>& prepare = {}) {
    auto session = std::make_unique<Session>(Session::DefaultModulePath());
    int x = 0;
    for (const std::string& g : gauges) {
      session->AddGauge(g, x, 0);
      x += 520;
    }
    // A folder of its own: ctest may run these tests side by side.
    options.sound_dir =
        testing::FreshDir(std::string("serve-sounds-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    if (prepare) prepare(options.sound_dir);
    WriteSounds(options.sound_dir);
    previewer_ = std::make_unique<Previewer>(std::move(session), options);
    panel_ = Get("/api/panel").body;
  }

  // Requests go with the headers the page's own would have.
  Reply Call(const std::string& method, const std::string& path, const std::map<std::string, std::string>& query = {},
             const std::string& body = "", std::map<std::string, std::string> headers = {}) {
    headers.emplace("host", "127.0.0.1:8018");
    if (method == "POST") headers.emplace("content-type", "application/json");
    HttpResponse r = previewer_->Handle({method, path, query, body, headers});
    json parsed = r.content_type == "application/json" ? json::parse(r.body, nullptr, false) : json(r.body);
    EXPECT_FALSE(parsed.is_discarded()) << path << ": " << r.body;
    return {r.status, parsed};
  }
  Reply Get(const std::string& path, const std::map<std::string, std::string>& query = {}) { return Call("GET", path, query); }
  Reply Post(const std::string& path, const json& body) { return Call("POST", path, {}, body.dump()); }

  // Everything published as of now, without waiting.
  json Frame(uint64_t since = 0, int inspect = -1) {
    std::map<std::string, std::string> q{{"since", std::to_string(since)}, {"wait", "0"}};
    if (inspect >= 0) q["inspect"] = std::to_string(inspect);
    Reply r = Get("/api/frame", q);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body;
  }

  int Index(const std::string& gauge) const {
    for (const json& g : panel_["gauges"])
      if (g["name"] == gauge) return g["index"].get<int>();
    ADD_FAILURE() << "no " << gauge << " on the panel";
    return 0;
  }

  // The centre of the first child area of a gauge whose flags hold `flags`.
  std::pair<int, int> AreaCentre(const std::string& gauge, uint32_t flags) const {
    for (const json& a : panel_["gauges"][Index(gauge)]["areas"]) {
      if (a["type"] == kMouseChild && (a["flags"].get<uint32_t>() & flags) == flags) {
        return {a["box"][0].get<int>() + a["box"][2].get<int>() / 2, a["box"][1].get<int>() + a["box"][3].get<int>() / 2};
      }
    }
    ADD_FAILURE() << gauge << " has no area asking for " << std::hex << flags;
    return {0, 0};
  }

  std::vector<json> Events(const json& frame, uint32_t event) const {
    std::vector<json> out;
    for (const json& e : frame["log"])
      if (e["kind"] == "event" && e["event"] == event) out.push_back(e);
    return out;
  }

  std::unique_ptr<Previewer> previewer_;
  json panel_;
};

TEST_F(ServeTest, BadRequestsAreRefusedAndChangeNothing) {
  Open({"S_TEC55", "Throttle Lever"});
  const json before = Frame();
  const std::string big(kMaxRequestBody + 1, ' ');
  struct Case {
    const char* what;
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"unknown gauge index", "POST", "/api/mouse", {}, R"({"gauge":9,"action":"down","x":1,"y":1})", 404},
      {"unknown gauge name", "POST", "/api/mouse", {}, R"({"gauge":"S_TEC 55","action":"down","x":1,"y":1})", 404},
      {"negative gauge", "POST", "/api/mouse", {}, R"({"gauge":-1,"action":"down","x":1,"y":1})", 400},
      {"left of the face", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"down","x":-1,"y":5})", 400},
      {"right of the face", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"down","x":498,"y":5})", 400},
      {"below the face", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"down","x":5,"y":119})", 400},
      {"absurd drag", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"move","x":1e300,"y":5})", 400},
      {"unknown action", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"wiggle","x":1,"y":1})", 400},
      {"no coordinates", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"down"})", 400},
      {"move without the button", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"move","x":1,"y":1})", 409},
      {"up without the button", "POST", "/api/mouse", {}, R"({"gauge":0,"action":"up"})", 409},
      {"malformed JSON", "POST", "/api/control", {}, R"({"key":"altitude-ft","value":)", 400},
      {"not an object", "POST", "/api/control", {}, R"([1,2])", 400},
      {"empty body", "POST", "/api/failure", {}, "", 400},
      {"huge body", "POST", "/api/control", {}, big, 413},
      {"unknown variable", "POST", "/api/control", {}, R"({"key":"VarAltitudeFeet","value":1})", 404},
      {"token zero", "POST", "/api/control", {}, R"({"key":"0","value":1})", 404},
      {"clock variable", "POST", "/api/control", {}, R"({"key":"VarClockHour","value":3})", 400},
      {"out of range", "POST", "/api/control", {}, R"({"key":"altitude-ft","value":1e9})", 400},
      {"string for a number", "POST", "/api/control", {}, R"({"key":"airspeed-kt","value":"120"})", 400},
      {"number for a toggle", "POST", "/api/control", {}, R"({"key":"avionics-master","value":1})", 400},
      {"bad time", "POST", "/api/control", {}, R"({"key":"time","value":"24:00:00"})", 400},
      {"shown, not set", "POST", "/api/control", {}, R"({"key":"update","value":3})", 400},
      {"unknown failure", "POST", "/api/failure", {}, R"({"key":7,"on":true})", 400},
      {"failure without on", "POST", "/api/failure", {}, R"({"key":21})", 400},
      {"step while running", "POST", "/api/step", {}, R"({"updates":1})", 409},
      {"scale too large", "POST", "/api/view", {}, R"({"scale":100})", 400},
      {"pause with a string", "POST", "/api/pause", {}, R"({"on":"yes"})", 400},
      {"GET for a command", "GET", "/api/mouse", {}, "", 405},
      {"POST for a query", "POST", "/api/frame", {}, "{}", 405},
      {"unknown path", "GET", "/api/nothing", {}, "", 404},
      {"tooltip without y", "GET", "/api/tooltip", {{"gauge", "0"}, {"x", "3"}}, "", 400},
      {"tooltip, x not a number", "GET", "/api/tooltip", {{"gauge", "0"}, {"x", "1e3"}, {"y", "3"}}, "", 400},
      {"tooltip off the face", "GET", "/api/tooltip", {{"gauge", "0"}, {"x", "3"}, {"y", "500"}}, "", 400},
      {"frame since garbage", "GET", "/api/frame", {{"since", "x1"}, {"wait", "0"}}, "", 400},
      {"frame wait too long", "GET", "/api/frame", {{"wait", "3600000"}}, "", 400},
      {"inspect unknown gauge", "GET", "/api/frame", {{"inspect", "12"}, {"wait", "0"}}, "", 404},
      {"sound never played", "GET", "/api/sound", {{"name", "..\\..\\etc\\passwd"}}, "", 404},
      // What an empty or mistyped side-panel field would send.
      {"empty text for a number", "POST", "/api/control", {}, R"({"key":"sim-rate","value":""})", 400},
      {"null for a number", "POST", "/api/control", {}, R"({"key":"sim-rate","value":null})", 400},
      {"no value", "POST", "/api/control", {}, R"({"key":"sim-rate"})", 400},
      {"true for a number", "POST", "/api/control", {}, R"({"key":"bus-voltage","value":true})", 400},
      {"text for a variable", "POST", "/api/control", {}, R"({"key":"VarBusVoltage","value":"12"})", 400},
      {"text for a table name", "POST", "/api/control", {}, R"({"key":"elevator-trim","value":"e"})", 400},
      {"null for a failure key", "POST", "/api/failure", {}, R"({"key":null,"on":true})", 400},
      {"text for the step count", "POST", "/api/step", {}, R"({"updates":""})", 400},
      {"no scale", "POST", "/api/view", {}, R"({})", 400},
      // Names beyond the scenario language's table.
      {"unknown token number", "POST", "/api/control", {}, R"({"key":"99999","value":1})", 404},
      {"token number without a name", "POST", "/api/control", {}, R"({"key":"8","value":1})", 404},
      {"misspelt table name", "POST", "/api/control", {}, R"({"key":"elevator-trimm","value":0.1})", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = Call(c.method, c.path, c.query, c.body);
    EXPECT_EQ(r.status, c.status) << r.body.dump();
    ASSERT_TRUE(r.body.is_object());
    ASSERT_TRUE(r.body.contains("error"));
    EXPECT_FALSE(r.body["error"].get<std::string>().empty());
  }
  const json after = Frame();
  EXPECT_EQ(after["values"], before["values"]);
  EXPECT_EQ(after["failures"], before["failures"]);
  EXPECT_EQ(after["update"], before["update"]);
  EXPECT_EQ(after["log"], before["log"]);
  EXPECT_EQ(after["paused"], false);
  EXPECT_EQ(after["scale"], 1.0);
}

// A request with more than one fault is answered for the first one checked,
// word for word, and before anything reaches the simulation.
TEST_F(ServeTest, TheFirstFaultOfARequestIsTheOneAnswered) {
  Open({"S_TEC55", "Throttle Lever"});
  const json before = Frame();
  struct Case {
    std::string method, path;
    std::map<std::string, std::string> query;
    std::string body;
    int status;
    std::string error;
  };
  const std::string gauges = "the panel has 0 S_TEC55, 1 Throttle Lever";
  const Case cases[] = {
      {"POST", "/api/night", {}, "{", 400, "malformed JSON body"},
      {"POST", "/api/view", {}, "[1]", 400, "the body must be a JSON object"},
      {"POST", "/api/mouse", {}, R"({"gauge":-1,"x":"a"})", 400, "'gauge' must be an instance index or a gauge name"},
      {"POST", "/api/mouse", {}, R"({"gauge":"nope","action":"down"})", 404, "unknown gauge 'nope'; " + gauges},
      {"POST", "/api/mouse", {}, R"({"gauge":0,"action":"down","x":"a","y":null})", 400, "'x' must be a number"},
      {"POST", "/api/mouse", {}, R"({"gauge":0,"action":"move","x":1,"y":1e9})", 400, "'y' must be from -100000 to 100000"},
      {"GET", "/api/tooltip", {{"gauge", "9"}}, "", 404, "unknown gauge '9'; " + gauges},
      {"GET", "/api/tooltip", {{"gauge", "0"}, {"x", "1e3"}}, "", 400, "parameter 'x' must be a whole number"},
      {"GET", "/api/frame", {{"wait", "abc"}, {"inspect", "12"}}, "", 400, "parameter 'wait' must be a whole number"},
      {"GET", "/api/frame", {{"wait", "0"}, {"scale", "0.1"}, {"pictures", "some"}}, "", 400,
       "parameter 'scale' must be a number from 0.25 to 4"},
      {"GET", "/api/frame", {{"wait", "0"}, {"zoom", "0"}}, "", 400, "missing parameter 'zoom_scale'"},
      {"GET", "/api/frame", {{"wait", "0"}, {"zoom", "0"}, {"zoom_scale", "5"}}, "", 400,
       "parameter 'scale' must be a number from 0.25 to 4"},
      {"POST", "/api/control", {}, R"({"key":"time","value":12})", 400, "'value' must be a time of day HH:MM:SS"},
      {"POST", "/api/control", {}, R"({"key":"time","value":"7:00"})", 400, "'value' must be a time of day HH:MM:SS"},
      {"POST", "/api/failure", {}, R"({"key":"x"})", 400, "'key' must be a number"},
      {"POST", "/api/failure", {}, R"({"key":21})", 400, "'on' must be true or false"},
      {"POST", "/api/step", {}, R"({"updates":0})", 400, "'updates' must be from 1 to 1080"},
      {"POST", "/api/record", {}, R"({"on":1})", 400, "'on' must be true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const Reply r = Call(c.method, c.path, c.query, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, json({{"error", c.error}}));
  }
  const json after = Frame();
  EXPECT_EQ(after["update"], before["update"]);
  EXPECT_EQ(after["log"], before["log"]);
  EXPECT_EQ(after["night"], false);
}

TEST_F(ServeTest, PanelDescribesGaugesAndMouseAreas) {
  Open({"S_TEC55", "Airspeed"});
  ASSERT_EQ(panel_["gauges"].size(), 2u);
  const json& stec = panel_["gauges"][0];
  EXPECT_EQ(stec["name"], "S_TEC55");
  EXPECT_EQ(stec["face_w"], 498);
  EXPECT_EQ(stec["face_h"], 119);
  EXPECT_EQ(stec["x"], 0);
  EXPECT_EQ(panel_["gauges"][1]["x"], 520);
  EXPECT_GE(panel_["width"].get<int>(), 520 + 306);
  // The outer parent is the whole face; children carry cursors and flags.
  const json& areas = stec["areas"];
  ASSERT_FALSE(areas.empty());
  EXPECT_EQ(areas[0]["type"], kMouseParent);
  EXPECT_EQ(areas[0]["box"], json({0, 0, 498, 119}));
  bool repeat_child = false;
  for (const json& a : areas) repeat_child |= a["type"] == kMouseChild && a["flags"] == kMouseClickRepeat;
  EXPECT_TRUE(repeat_child);
  // The airspeed's tooltip comes with its parent.
  EXPECT_EQ(panel_["gauges"][1]["areas"][0]["tooltip"], "Airspeed Indicator - Ground Speed: %1!d! knots");

  // The page names the host's numbers as the server tells it, from the
  // host's own definitions.
  const json& host = panel_["host"];
  const std::pair<const char*, std::map<int, std::string>> names[] = {
      {"element_kinds", {{kElementStatic, "static"}, {kElementNeedle, "needle"}, {kElementString, "string"}}},
      {"area_types", {{kMouseParent, "parent"}, {kMouseChild, "child"}, {kMouseUser, "tooltip"}}},
      {"cursors", {{kCursorNone, "none"}, {kCursorUpArrow, "up-arrow"}, {kCursorHand, "hand"}}},
      {"image_flags", {{kImageTransparent, "transparent"}, {kImageErase, "erase"}}},
  };
  for (const auto& [table, entries] : names)
    for (const auto& [number, name] : entries) EXPECT_EQ(host[table][std::to_string(number)], name) << table << " " << number;
  EXPECT_FALSE(host["area_types"].contains(std::to_string(kMouseEnd)));  // an end marker is no area

  // The inspector sees each element with its image flags and failure list.
  const json inspected = Frame(0, 1);
  EXPECT_EQ(inspected["inspect"], 1);  // so that a page can tell whose elements these are
  const json elements = inspected["elements"];
  ASSERT_GE(elements.size(), 2u);
  EXPECT_EQ(elements[0]["kind"], kElementStatic);
  EXPECT_EQ(elements[0]["bitmap_id"], 0x1300);
  EXPECT_EQ(elements[0]["image_flags"], 0x83);
  const json& needle = elements[1];
  EXPECT_EQ(needle["kind"], kElementNeedle);
  EXPECT_EQ(needle["failures"], json({{3, 2}, {6, 2}}));
  EXPECT_TRUE(needle.contains("angle"));
}

// The names beside the module reach the page: each element's beside its
// index, each clickable area's in the list and under the pointer.
TEST_F(ServeTest, PanelNamesElementsAndAreasFromTheNamesFile) {
  PreviewOptions options;
  options.module_path = Session::DefaultModulePath();
  Open({"S_TEC55", "Airspeed"}, options);
  const ModuleNames names = ModuleNames::ReadBeside(options.module_path);
  const json& stec = panel_["gauges"][Index("S_TEC55")];
  const int hdg_light = names.Element("S_TEC55", "HDG light").value();
  EXPECT_EQ(stec["element_names"][hdg_light - 1], "HDG light");
  EXPECT_EQ(panel_["gauges"][Index("Airspeed")]["element_names"], json({"face", "needle"}));
  const PIXBOX hdg = names.Area("S_TEC55", "HDG").value();
  bool listed = false;
  for (const json& a : stec["areas"]) listed |= a.value("name", "") == "HDG" && a["box"] == json({hdg.x, hdg.y, hdg.w, hdg.h});
  EXPECT_TRUE(listed) << stec["areas"].dump();
  const Reply on = Get("/api/tooltip", {{"gauge", "S_TEC55"}, {"x", std::to_string(hdg.x + hdg.w - 1)}, {"y", std::to_string(hdg.y)}});
  EXPECT_EQ(on.body["area"], "HDG");
  const Reply off = Get("/api/tooltip", {{"gauge", "Airspeed"}, {"x", "150"}, {"y", "150"}});
  EXPECT_EQ(off.body["area"], "");
}

TEST_F(ServeTest, FramesCarryOnlyWhatChanged) {
  Open({"S_TEC55", "Throttle Lever"});
  const json first = Frame();
  ASSERT_EQ(first["gauges"].size(), 2u);
  for (const json& g : first["gauges"]) {
    const std::string png = g["png"];
    EXPECT_EQ(png.substr(0, 8), "iVBORw0K");  // base64 of the PNG signature
  }
  const uint64_t v = first["version"];

  // Nothing moves on the lever: the next update sends no new picture of it.
  previewer_->Tick();
  json next = Frame(v);
  EXPECT_GT(next["version"].get<uint64_t>(), v);
  for (const json& g : next["gauges"]) EXPECT_NE(g["index"], Index("Throttle Lever"));

  // Night lighting redraws every gauge, darker.
  ASSERT_EQ(Post("/api/night", {{"on", true}}).status, 200);
  next = Frame(next["version"]);
  EXPECT_EQ(next["night"], true);
  EXPECT_EQ(next["gauges"].size(), 2u);
  for (const json& g : next["gauges"]) EXPECT_NE(g["png"], first["gauges"][g["index"].get<int>()]["png"]);

  // A new scale redraws them at that size; IHDR's width sits at bytes 16..19.
  ASSERT_EQ(Post("/api/view", {{"scale", 0.5}}).status, 200);
  next = Frame(next["version"]);
  ASSERT_EQ(next["gauges"].size(), 2u);
  EXPECT_EQ(PngWidth(next["gauges"][0]["png"]), 249u);  // 498 / 2
}

// Two pages at different sizes: each gets pictures at its own scale, and
// neither's requests change the other's.
TEST_F(ServeTest, EachPageGetsPicturesAtItsOwnScale) {
  Open({"S_TEC55", "Airspeed"});
  auto frame = [&](const std::string& scale, uint64_t since, bool all = false) {
    std::map<std::string, std::string> q{{"since", std::to_string(since)}, {"wait", "0"}, {"scale", scale}};
    if (all) q["pictures"] = "all";
    const Reply r = Get("/api/frame", q);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body;
  };
  auto widths = [](const json& f) {
    std::map<int, uint32_t> out;
    for (const json& g : f["gauges"]) out[g["index"].get<int>()] = PngWidth(g["png"]);
    return out;
  };
  const json wide = frame("1.5", 0);
  EXPECT_EQ(wide["scale"], 1.5);
  EXPECT_EQ(widths(wide), (std::map<int, uint32_t>{{0, 747}, {1, 459}}));
  // Taken to the nearest quarter.
  const json narrow = frame("0.49", 0);
  EXPECT_EQ(narrow["scale"], 0.5);
  EXPECT_EQ(widths(narrow), (std::map<int, uint32_t>{{0, 249}, {1, 153}}));

  // The needle moves: each page gets the airspeed again at its own size,
  // and only that gauge.
  const uint64_t v = narrow["version"];
  ASSERT_EQ(Post("/api/control", {{"key", "airspeed-kt"}, {"value", 150}}).status, 200);
  previewer_->Tick();
  EXPECT_EQ(widths(frame("1.5", v)), (std::map<int, uint32_t>{{1, 459}}));
  EXPECT_EQ(widths(frame("0.5", v)), (std::map<int, uint32_t>{{1, 153}}));
  // A page whose layout changed asks for every picture at its new size,
  // with nothing new to wait for.
  const json all = frame("1.5", Frame()["version"], true);
  EXPECT_EQ(widths(all), (std::map<int, uint32_t>{{0, 747}, {1, 459}}));
  EXPECT_TRUE(all["log"].empty());

  // An enlarged gauge comes alone at a scale of its own, beside the panel's.
  const Reply zoomed = Get("/api/frame", {{"since", "0"}, {"wait", "0"}, {"scale", "0.5"}, {"zoom", "Airspeed"},
                                          {"zoom_scale", "2"}});
  ASSERT_EQ(zoomed.status, 200) << zoomed.body.dump();
  EXPECT_EQ(zoomed.body["zoom"]["index"], 1);
  EXPECT_EQ(PngWidth(zoomed.body["zoom"]["png"]), 612u);
  EXPECT_EQ(widths(zoomed.body), (std::map<int, uint32_t>{{0, 249}, {1, 153}}));
  EXPECT_EQ(Get("/api/frame", {{"wait", "0"}, {"zoom", "1"}}).status, 400);
  EXPECT_EQ(Get("/api/frame", {{"wait", "0"}, {"zoom", "7"}, {"zoom_scale", "2"}}).status, 404);

  for (const char* bad : {"0", "5", "-1", "1e0", "nan", "0.1", "", "1.5.5", "inf"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get("/api/frame", {{"wait", "0"}, {"scale", bad}}).status, 400);
  }
  EXPECT_EQ(Get("/api/frame", {{"wait", "0"}, {"pictures", "some"}}).status, 400);
}

// The model says what it does with the side panel's fields, and a failed
// engine gives no thrust.
TEST_F(ServeTest, ModelStateAndEngineFailure) {
  Open({"Airspeed", "Throttle Lever"});
  ASSERT_EQ(Post("/api/control", {{"key", "throttle"}, {"value", 16383}}).status, 200);
  ASSERT_EQ(Post("/api/control", {{"key", "airspeed-kt"}, {"value", 100}}).status, 200);
  json model = Frame()["model"];
  EXPECT_EQ(model["airspeed_target_kt"], 160);
  EXPECT_EQ(model["vertical_speed_source"], "manual");
  EXPECT_EQ(model["engine_failed"], false);
  for (int i = 0; i < 18; ++i) previewer_->Tick();
  const double climbing = Frame()["values"]["airspeed-kt"];
  EXPECT_GT(climbing, 100);

  ASSERT_EQ(Post("/api/failure", {{"key", 2}, {"on", true}}).status, 200);
  model = Frame()["model"];
  EXPECT_EQ(model["engine_failed"], true);
  EXPECT_EQ(model["airspeed_target_kt"], 0);
  for (int i = 0; i < 18; ++i) previewer_->Tick();
  const json after = Frame();
  EXPECT_LT(after["values"]["airspeed-kt"].get<double>(), climbing - 10);
  EXPECT_EQ(after["values"]["throttle"], 16383);  // the lever stays
  EXPECT_EQ(panel_["failures"][0]["key"], 2);
  EXPECT_FALSE(panel_["failures"][0]["effect"].get<std::string>().empty());

  ASSERT_EQ(Post("/api/control", {{"key", "VarApVsLock"}, {"value", 1}}).status, 200);
  EXPECT_EQ(Frame()["model"]["vertical_speed_source"], "vs-hold");
  ASSERT_EQ(Post("/api/control", {{"key", "VarApAltitudeLock"}, {"value", 1}}).status, 200);
  EXPECT_EQ(Frame()["model"]["vertical_speed_source"], "altitude-hold");
}

TEST_F(ServeTest, MouseDrivesTheGauges) {
  Open({"S_TEC55", "Throttle Lever"});
  uint64_t v = Frame()["version"];

  // A drag on the lever that leaves the gauge goes on: the last position,
  // far below the face, closes the throttle.
  const int lever = Index("Throttle Lever");
  const auto [lx, ly] = AreaCentre("Throttle Lever", kMouseLeftDrag);
  ASSERT_EQ(Post("/api/mouse", {{"gauge", lever}, {"action", "down"}, {"x", lx}, {"y", ly}}).status, 200);
  ASSERT_EQ(Post("/api/mouse", {{"gauge", lever}, {"action", "move"}, {"x", lx}, {"y", ly - 40}}).status, 200);
  ASSERT_EQ(Post("/api/mouse", {{"gauge", lever}, {"action", "move"}, {"x", lx + 300}, {"y", 1000}}).status, 200);
  ASSERT_EQ(Post("/api/mouse", {{"gauge", lever}, {"action", "up"}}).status, 200);
  json frame = Frame(v);
  const auto sets = Events(frame, EvtThrottleSet);
  ASSERT_EQ(sets.size(), 3u) << frame["log"].dump();
  EXPECT_GT(sets[1]["value"].get<uint32_t>(), sets[0]["value"].get<uint32_t>());
  EXPECT_EQ(sets[2]["value"], 0);
  EXPECT_EQ(sets[0]["name"], "EvtThrottleSet");

  // On the VS knob a press is one step however many updates it lasts, up to
  // 7 (0.39 s); held longer, the click is repeated at every update.
  const int stec = Index("S_TEC55");
  const auto [kx, ky] = AreaCentre("S_TEC55", kMouseClickRepeat);
  const struct {
    int updates_held;
    size_t steps;
  } holds[] = {{0, 1}, {1, 1}, {7, 1}, {8, 2}, {11, 5}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.updates_held);
    v = Frame()["version"];
    ASSERT_EQ(Post("/api/mouse", {{"gauge", stec}, {"action", "down"}, {"x", kx}, {"y", ky}}).status, 200);
    for (int i = 0; i < hold.updates_held; ++i) previewer_->Tick();
    ASSERT_EQ(Post("/api/mouse", {{"gauge", stec}, {"action", "up"}, {"x", kx}, {"y", ky}}).status, 200);
    previewer_->Tick();
    frame = Frame(v);
    const size_t steps = Events(frame, EvtApVsRefInc).size() + Events(frame, EvtApVsRefDec).size();
    EXPECT_EQ(steps, hold.steps) << frame["log"].dump();
  }
}

TEST_F(ServeTest, ControlsAndFailuresReachTheHost) {
  Open({"Airspeed"});
  struct Case {
    std::string key;
    json value;
    std::string shown_as;  // the side-panel value that shows it
    json want;
  };
  const Case cases[] = {
      {"altitude-ft", 4500, "altitude-ft", 4500},
      {"bus-voltage", 13.5, "bus-voltage", 13.5},
      {"VarBusVoltage", 27.5, "bus-voltage", 27.5},
      {"350", 20.0 / 256, "oat-c", 20},
      {"oat-c", -12, "oat-c", -12},
      {"avionics-master", false, "avionics-master", false},
      {"marker-beacon", 2, "marker-beacon", 2},
      {"sim-rate", 4, "sim-rate", 4},
      {"time", "12:34:56", "time", "12:34:56"},
      {"ground-speed-kt", 150, "ground-speed-kt", 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(Post("/api/control", {{"key", c.key}, {"value", c.value}}).status, 200);
    const json shown = Frame()["values"][c.shown_as];
    if (c.want.is_number())
      EXPECT_NEAR(shown.get<double>(), c.want.get<double>(), 1e-6);
    else
      EXPECT_EQ(shown, c.want);
  }

  // The ground speed reaches the airspeed's tooltip through the GPS record.
  previewer_->Tick();
  const Reply tip = Get("/api/tooltip", {{"gauge", "Airspeed"}, {"x", "150"}, {"y", "150"}});
  ASSERT_EQ(tip.status, 200);
  EXPECT_EQ(tip.body["text"], "Airspeed Indicator - Ground Speed: 150 knots");

  ASSERT_EQ(Post("/api/failure", {{"key", 6}, {"on", true}}).status, 200);
  EXPECT_EQ(Frame()["failures"], json({6}));
  previewer_->Tick();
  EXPECT_EQ(Frame(0, 0)["elements"][1]["failure_action"], 2);
}

// The side panel offers the host's failures by key with a label a person
// reads, and the engine's with what it does; any other key is refused with
// the list.
TEST_F(ServeTest, FailuresOfferedWithTheirLabels) {
  Open({"Airspeed"});
  EXPECT_EQ(panel_["failures"],
            json::parse(R"([{"key":2,"label":"engine","effect":"no thrust: the airspeed falls as with the throttle closed"},
                            {"key":3,"label":"pitot-static system"},{"key":6,"label":"airspeed indicator"},
                            {"key":20,"label":"electrical panel"},{"key":21,"label":"avionics"}])"));
  for (double key : {7.0, 0.0, 2.5}) {
    SCOPED_TRACE(key);
    const Reply r = Post("/api/failure", {{"key", key}, {"on", true}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["error"], "unknown failure key; the panel offers 2, 3, 6, 20 and 21");
  }
}

TEST_F(ServeTest, PauseStepAndSounds) {
  Open({"jovAltPreselector"});
  ASSERT_EQ(Post("/api/pause", {{"on", true}}).status, 200);
  const uint64_t update = Frame()["update"];
  ASSERT_EQ(Post("/api/step", {{"updates", 3}}).status, 200);
  EXPECT_EQ(Frame()["update"].get<uint64_t>(), update + 3);

  // The power-up test ends with the chime, which the page can then fetch.
  ASSERT_EQ(Post("/api/step", {{"updates", 18 * 7}}).status, 200);
  json chime;
  const json frame = Frame();
  for (const json& e : frame["log"])
    if (e["kind"] == "sound") chime = e;
  ASSERT_FALSE(chime.is_null()) << frame["log"].dump();
  EXPECT_EQ(chime["name"], "Sound\\dingdong.wav");
  EXPECT_EQ(chime["found"], true);
  const HttpResponse wav = previewer_->Handle({"GET", "/api/sound", {{"name", "Sound\\dingdong.wav"}}, ""});
  EXPECT_EQ(wav.status, 200);
  EXPECT_EQ(wav.content_type, "audio/wav");
  EXPECT_EQ(wav.body.substr(0, 4), "RIFF");
}

TEST_F(ServeTest, PageIsServed) {
  Open({"Spoiler"});
  for (const char* path : {"/", "/app.js", "/style.css"}) {
    const HttpResponse r = previewer_->Handle({"GET", path, {}, ""});
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_FALSE(r.body.empty()) << path;
  }
  EXPECT_NE(previewer_->Handle({"GET", "/", {}, ""}).body.find("<script type=\"module\" src=\"app.js\">"), std::string::npos);
  EXPECT_EQ(previewer_->Handle({"GET", "/style.css", {}, ""}).content_type.rfind("text/css", 0), 0u);

  // Every script the page names, and every module those import, is built
  // into the program and served as JavaScript: a module left out of the
  // embedded list would stop the page in the browser.
  std::vector<std::string> pending;
  const std::string page = previewer_->Handle({"GET", "/", {}, ""}).body;
  for (size_t at = page.find(" src=\""); at != std::string::npos; at = page.find(" src=\"", at + 1))
    pending.push_back(page.substr(at + 6, page.find('"', at + 6) - at - 6));
  std::set<std::string> seen;
  while (!pending.empty()) {
    const std::string name = pending.back();
    pending.pop_back();
    if (!seen.insert(name).second) continue;
    const HttpResponse r = previewer_->Handle({"GET", "/" + name, {}, ""});
    ASSERT_EQ(r.status, 200) << name << " is loaded by the page but not served";
    EXPECT_EQ(r.content_type.rfind("text/javascript", 0), 0u) << name;
    for (size_t at = r.body.find(" from './"); at != std::string::npos; at = r.body.find(" from './", at + 1))
      pending.push_back(r.body.substr(at + 9, r.body.find('\'', at + 9) - at - 9));
  }
  EXPECT_GE(seen.size(), 3u);  // app.js, record.js and what they import
}

// With the simulation thread running, requests from several threads are
// answered and a long poll returns as soon as there is something new.
TEST_F(ServeTest, RunsOnItsOwnThread) {
  Open({"S_TEC55"});
  previewer_->Start();
  uint64_t version = 0, update = 0;
  for (int i = 0; i < 5; ++i) {
    const Reply r = Get("/api/frame", {{"since", std::to_string(version)}, {"wait", "5000"}});
    ASSERT_EQ(r.status, 200);
    EXPECT_GT(r.body["version"].get<uint64_t>(), version);
    EXPECT_GE(r.body["update"].get<uint64_t>(), update);
    version = r.body["version"];
    update = r.body["update"];
  }
  std::vector<std::thread> clients;
  std::vector<int> statuses(4);
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      statuses[t] = Post("/api/control", {{"key", "bus-voltage"}, {"value", 20 + t}}).status;
    });
  }
  for (auto& c : clients) c.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  previewer_->Stop();
  EXPECT_GT(previewer_->GetStats().updates, 1u);
}

// The user's sound files are kept; one the page cannot play is named in the
// panel's description, which the side panel shows.
TEST_F(ServeTest, SoundFilesThePageCannotPlayAreNamed) {
  std::string dir;
  Open({"jovAltPreselector"}, {}, [&](const std::string& d) {
    dir = d;
    std::ofstream(d + "/dingdong.wav", std::ios::binary) << "not a sound";
  });
  EXPECT_EQ(testing::ReadText(dir + "/dingdong.wav"), "not a sound");
  const json files = panel_["sound_files"];
  ASSERT_EQ(files.size(), BuiltinSounds().size()) << files.dump();
  for (const json& f : files) {
    SCOPED_TRACE(f.dump());
    const bool chime = f["name"] == "dingdong.wav";
    EXPECT_EQ(f["playable"], !chime);
    EXPECT_EQ(f["problem"], chime ? "is not a WAV file" : "");
    EXPECT_EQ(f["path"], dir + "/" + f["name"].get<std::string>());
  }
}

// The side panel's altitude is the one the gauges read: flying up through
// 4000 ft with the reference at 5000, the preselector's 1000-ft alert chimes
// at the update whose altitude the side panel shows as 4000.
TEST_F(ServeTest, TheAlerterChimesAtTheAltitudeTheSidePanelShows) {
  Open({"jovAltPreselector"});
  ASSERT_EQ(Post("/api/pause", {{"on", true}}).status, 200);
  ASSERT_EQ(Post("/api/step", {{"updates", 18 * 7}}).status, 200);  // the power-up test and its chime
  ASSERT_EQ(Post("/api/mouse", {{"gauge", 0}, {"action", "down"}, {"x", 80}, {"y", 98}}).status, 200);  // ALR
  ASSERT_EQ(Post("/api/mouse", {{"gauge", 0}, {"action", "up"}}).status, 200);
  // 1080 ft/min: one foot an update.
  for (const auto& [key, value] : std::vector<std::pair<std::string, double>>{
           {"altitude-ft", 3000}, {"VarApAltitudeRef", 5000}, {"VarApVsRef", 1080}, {"VarApVsLock", 1}}) {
    ASSERT_EQ(Post("/api/control", {{"key", key}, {"value", value}}).status, 200) << key;
  }
  ASSERT_EQ(Post("/api/step", {{"updates", 990}}).status, 200);
  uint64_t version = Frame()["version"];
  std::vector<double> chimes_at;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Post("/api/step", {{"updates", 1}}).status, 200);
    const json frame = Frame(version);
    version = frame["version"];
    for (const json& e : frame["log"])
      if (e["kind"] == "sound") chimes_at.push_back(frame["values"]["altitude-ft"].get<double>());
  }
  ASSERT_EQ(chimes_at.size(), 1u) << "one chime between 3990 and 4010 ft";
  EXPECT_EQ(std::lround(chimes_at[0]), 4000) << chimes_at[0];
}

// Beyond the side panel's fields, /api/control takes the names a scenario's
// `set` takes, with the same units.
TEST_F(ServeTest, ControlTakesTheScenarioLanguagesNames) {
  Open({"Airspeed"});
  for (const char* name : {"elevator-trim", "autopilot-master", "spoilers-armed"})
    EXPECT_EQ(Post("/api/control", {{"key", name}, {"value", 1}}).status, 200) << name;

  struct Case {
    std::string key;
    double value;
    std::string shown_as;
    double want;
  };
  const Case cases[] = {
      {"ground-speed-mps", 10, "ground-speed-kt", 19.43844},
      {"VarAltitudeMeters", 1000, "altitude-ft", 3280.83},
      {"73", 2000, "altitude-ft", 6561.66},
      {"altitude-ft", 4321, "altitude-ft", 4321},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(Post("/api/control", {{"key", c.key}, {"value", c.value}}).status, 200);
    EXPECT_NEAR(Frame()["values"][c.shown_as].get<double>(), c.want, 1e-3);
  }
}

// Commands are answered only for the previewer's own page: a page on another
// site sends its own Origin, a renamed one (DNS rebinding) its own Host, and
// a plain form cannot send JSON's content type.
TEST_F(ServeTest, OnlyThePreviewersOwnPageIsAnswered) {
  Open({"Spoiler"});
  using Headers = std::map<std::string, std::string>;
  const Headers page_get = {{"host", "127.0.0.1:8018"}};
  const Headers page_post = {{"host", "127.0.0.1:8018"}, {"origin", "http://127.0.0.1:8018"}};
  struct Case {
    const char* what;
    std::string host;  // the address listened on
    std::string method, path, body;
    Headers headers;
    int status;
  };
  const std::string cmd = R"({"key":"bus-voltage","value":24})";
  const Case cases[] = {
      {"the page's GET", "127.0.0.1", "GET", "/api/stats", "", page_get, 200},
      {"the page's command", "127.0.0.1", "POST", "/api/control", cmd, page_post, 200},
      {"the page by name", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "localhost:8018"}, {"origin", "http://localhost:8018"}}, 200},
      {"charset given", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "127.0.0.1:8018"}, {"content-type", "Application/JSON; charset=utf-8"}}, 200},
      {"IPv6 loopback", "::1", "GET", "/api/stats", "", {{"host", "[::1]:8018"}}, 200},
      {"any address, by IP", "0.0.0.0", "GET", "/api/stats", "", {{"host", "192.168.1.20:8018"}}, 200},
      {"another site's page", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "127.0.0.1:8018"}, {"origin", "https://example.com"}}, 403},
      {"another port's page", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "127.0.0.1:8018"}, {"origin", "http://127.0.0.1:9000"}}, 403},
      {"a sandboxed page", "127.0.0.1", "POST", "/api/control", cmd, {{"host", "127.0.0.1:8018"}, {"origin", "null"}}, 403},
      {"a rebound name", "127.0.0.1", "GET", "/api/frame", "", {{"host", "attacker.example:8018"}}, 403},
      {"a rebound name's command", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "attacker.example:8018"}, {"origin", "http://attacker.example:8018"}}, 403},
      {"any address, by name", "0.0.0.0", "GET", "/api/stats", "", {{"host", "attacker.example:8018"}}, 403},
      {"no Host", "127.0.0.1", "GET", "/api/stats", "", {}, 403},
      {"a form's content type", "127.0.0.1", "POST", "/api/control", cmd,
       {{"host", "127.0.0.1:8018"}, {"origin", "http://127.0.0.1:8018"}, {"content-type", "text/plain"}}, 415},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    previewer_->SetAddress(c.host, 8018);
    Headers headers = c.headers;
    // The page's own commands carry JSON's content type unless the case says otherwise.
    if (c.method == "POST" && !headers.count("content-type")) headers["content-type"] = "application/json";
    const HttpResponse r = previewer_->Handle({c.method, c.path, {}, c.body, headers});
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  // Without the content type, nothing is done even for the page itself.
  previewer_->SetAddress("127.0.0.1", 8018);
  const double volts = Frame()["values"]["bus-voltage"];
  EXPECT_EQ(previewer_->Handle({"POST", "/api/control", {}, R"({"key":"bus-voltage","value":12})", page_get}).status, 415);
  EXPECT_EQ(Frame()["values"]["bus-voltage"], volts);
}

// Whatever the order of a stop and the requests arriving, every request is
// answered and one thread at a time uses the session (the sanitizer builds
// watch the second).
TEST_F(ServeTest, StopsWhileRequestsArrive) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Open({"S_TEC55", "Throttle Lever"});
    previewer_->Start();
    std::atomic<bool> go{true};
    std::vector<std::thread> clients;
    std::vector<std::vector<int>> statuses(4);
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t] {
        for (int i = 0; go || i < 20; ++i) {
          Reply r = t % 2 ? Post("/api/control", {{"key", "bus-voltage"}, {"value", 20 + i % 10}})
                          : Post("/api/mouse", {{"gauge", 1}, {"action", i % 2 ? "up" : "down"}, {"x", 40}, {"y", 100}});
          statuses[t].push_back(r.status);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    previewer_->Stop();
    go = false;
    for (auto& c : clients) c.join();
    for (const auto& list : statuses)
      for (int s : list) EXPECT_TRUE(s == 200 || s == 409) << s;  // 409: a button-up with no button down
    previewer_.reset();
  }
}

// A command not taken up in time is answered 503 and never runs: here one
// queued behind a long step.
TEST_F(ServeTest, ACommandAnswered503NeverRuns) {
  PreviewOptions options;
  options.command_timeout = std::chrono::milliseconds(100);
  Open({"S_TEC55", "Airspeed", "Davtron 803", "GMA340", "jovAltPreselector", "Throttle Lever", "Mixture Lever",
        "Elevator Trim", "Spoiler"},
       options);
  previewer_->Start();
  // On a busy machine even these may not be taken up within 100 ms: a 503
  // says they did not run, so they are asked again.
  const auto post_until_taken = [&](const std::string& path, const json& body) {
    Reply r = Post(path, body);
    for (int i = 0; i < 100 && r.status == 503; ++i) r = Post(path, body);
    return r;
  };
  ASSERT_EQ(post_until_taken("/api/pause", {{"on", true}}).status, 200);
  // The airspeed needle moves at every update of the step: a redraw each.
  ASSERT_EQ(post_until_taken("/api/control", {{"key", "throttle"}, {"value", 0}}).status, 200);
  // The first frame request has the pictures at its scale drawn: a command of
  // its own, which may also miss the 100 ms.
  for (int i = 0; i < 100 && Get("/api/frame", {{"wait", "0"}}).status == 503; ++i) {
  }
  const double volts = Frame()["values"]["bus-voltage"];
  const uint64_t update = Frame()["update"];
  int step_status = 0;
  double step_ms = 0;
  std::atomic<bool> step_answered{false};
  std::thread stepper([&] {
    const auto t0 = std::chrono::steady_clock::now();
    step_status = post_until_taken("/api/step", {{"updates", 18 * 10}}).status;
    step_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    step_answered = true;
  });
  // Once the step is under way, a command waits behind it.
  while (previewer_->GetStats().updates == update && !step_answered)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Reply late = Post("/api/control", {{"key", "bus-voltage"}, {"value", volts + 1}});
  stepper.join();
  EXPECT_EQ(step_status, 200) << "a command under way when the time is up is waited for";
  EXPECT_EQ(late.status, 503) << late.body.dump() << "; the step took " << step_ms << " ms";
  EXPECT_NE(late.body["error"].get<std::string>().find("not carried out"), std::string::npos) << late.body.dump();
  previewer_->Stop();
  EXPECT_EQ(Frame()["values"]["bus-voltage"], volts) << "the command answered 503 ran after all";
}

// A rebuilt module under a running previewer: the new build is taken up, a
// broken one leaves the old running with the error shown, and the next good
// build recovers. The host's side (variables, failures, update count) goes on.
TEST_F(ServeTest, FollowsARebuiltModule) {
  namespace fs = std::filesystem;
  const std::string dir = testing::FreshDir("serve-reload");
  const std::string module = dir + "/talvor_test_module.so";
  fs::copy_file(testing::TestModulePath(), module);
  fs::copy(ModuleBitmapDir(testing::TestModulePath()), ModuleBitmapDir(module), fs::copy_options::recursive);

  auto session = std::make_unique<Session>(module, true);
  session->AddGauge("Fixture");
  PreviewOptions options;
  options.sound_dir = testing::FreshDir("serve-reload-sounds");
  options.watch_module = module;
  options.watch_interval = std::chrono::milliseconds(20);
  previewer_ = std::make_unique<Previewer>(std::move(session), options);
  panel_ = Get("/api/panel").body;
  previewer_->Start();
  ASSERT_EQ(Post("/api/control", {{"key", "altitude-ft"}, {"value", 4321}}).status, 200);
  ASSERT_EQ(Post("/api/failure", {{"key", kFailPitotStatic}, {"on", true}}).status, 200);

  // Element 2 is the icon, whose callback the second build adds one to.
  const auto icon = [&] { return Frame(0, 0)["elements"][1]["value"].get<double>(); };
  const auto until = [&](const std::function<bool(const json&)>& done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    json f = Frame(0, 0);
    while (!done(f) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      f = Frame(0, 0);
    }
    EXPECT_TRUE(done(f)) << what << ": " << f["module"].dump();
    return f;
  };
  EXPECT_EQ(icon(), 0);
  EXPECT_EQ(Frame()["module"]["reloads"], 0);
  const uint64_t before = Frame()["update"];

  // Written in place, as a copy does, while a recording is on.
  ASSERT_EQ(Post("/api/record", {{"on", true}}).status, 200);
  fs::copy_file(TALVOR_TEST_MODULE_V2, module, fs::copy_options::overwrite_existing);
  json f = until([](const json& f) { return f["module"]["reloads"] == 1; }, "the rebuilt module taken up");
  {
    // The recording goes on from the host's state at the reload, and says so.
    EXPECT_EQ(f["recording"]["warnings"], json::array()) << f["recording"];
    EXPECT_GT(f["recording"]["since"].get<uint64_t>(), before) << "the reload's update";
    const Reply stop = Post("/api/record", {{"on", false}});
    const std::string text = stop.body["scenario"].get<std::string>();
    EXPECT_NE(text.find("ran these modules in turn"), std::string::npos) << text;
    EXPECT_NE(text.find("when the module was reloaded at"), std::string::npos) << text;
    EXPECT_NE(text.find("\nupdates-done "), std::string::npos) << text;
    EXPECT_NE(text.find("\nset altitude-ft 4321"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfail 3 on\n"), std::string::npos) << text;
  }
  EXPECT_EQ(f["elements"][1]["value"], 1) << "the new module's callback";
  EXPECT_TRUE(f["module"].contains("reloaded_at"));
  EXPECT_FALSE(f["module"].contains("error"));
  EXPECT_NEAR(f["values"]["altitude-ft"].get<double>(), 4321, 1);
  EXPECT_EQ(f["failures"], json::array({kFailPitotStatic}));
  EXPECT_GT(f["update"].get<uint64_t>(), before) << "the update count goes on";

  // A broken build: the error is shown and the second module runs on.
  testing::WriteText(module, "\x7f" "ELF, but cut short");
  f = until([](const json& f) { return f["module"].contains("error"); }, "the broken build reported");
  EXPECT_NE(f["module"]["error"].get<std::string>().find(module), std::string::npos)
      << "names the file the user built, not the private copy: " << f["module"]["error"];
  EXPECT_EQ(f["module"]["reloads"], 1);
  const uint64_t broken = f["update"];
  until([&](const json& f) { return f["update"].get<uint64_t>() > broken + 2; }, "updates after the broken build");
  EXPECT_EQ(icon(), 1);

  // Fixed: the first build again, taken up without a restart.
  fs::remove(module);  // replaced by a rename this time
  fs::copy_file(testing::TestModulePath(), dir + "/next.so");
  fs::rename(dir + "/next.so", module);
  f = until([](const json& f) { return f["module"]["reloads"] == 2; }, "the fixed build taken up");
  EXPECT_FALSE(f["module"].contains("error"));
  EXPECT_EQ(f["elements"][1]["value"], 0);
  previewer_->Stop();
}

// The panel file under a running previewer, saved as an editor saves it:
// a gauge moved is taken up with the host's state kept, a file that does
// not read leaves the old layout running with the error at its line, and
// the file fixed is taken up again. Both the file served and the one its
// alias= leads to are followed.
TEST_F(ServeTest, FollowsTheEditedPanelFile) {
  const std::string gauges = "gauge00=jovTalvor!Airspeed, %X%, 20, 200, 200\r\ngauge01=Other!Clock, 300, 0, 80, 80\r\n";
  const auto panel = [&](int x, const std::string& extra = "") {
    std::string g = gauges;
    g.replace(g.find("%X%"), 3, std::to_string(x));
    return "// written by hand\r\n[Window Titles]\r\nWindow00=Main\r\nWindow01=Radios\r\n\r\n[Window00]\r\nsize_mm=1000,500\r\n"
           "ident=MAIN_PANEL\r\n" + g + extra + "\r\n[Window01]\r\nsize_mm=500,110\r\nvisible=0\r\n"
           "gauge00=jovTalvor!GMA340, 0, 0, 500, 102\r\n";
  };
  // The broken line is the file's eleventh.
  const std::string broken = "gauge02=jovTalvor!Davtron 803, 10\r\n";
  const struct {
    const char* name;
    bool alias;
  } cases[] = {{"the file served", false}, {"the file its alias names", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testing::FreshDir(std::string("serve-panel-") + (c.alias ? "alias" : "direct"));
    const std::string served = dir + "/Aircraft/Tester/panel/panel.cfg";
    const std::string edited = c.alias ? dir + "/Aircraft/Base/panel/panel.cfg" : served;
    std::filesystem::create_directories(std::filesystem::path(served).parent_path());
    std::filesystem::create_directories(std::filesystem::path(edited).parent_path());
    if (c.alias) testing::WriteText(served, "[fltsim]\r\nalias=Base\\panel\r\n");
    testing::WriteText(edited, panel(10));

    const PanelConfig config = ReadPanelConfig(served);
    PanelModules modules = FindPanelModules(config, {});
    PreviewOptions options;
    options.sound_dir = testing::FreshDir("serve-panel-sounds");
    options.panel_path = served;
    options.panel_module = modules.module_path;
    options.watch_panel = true;
    options.panel_watch_interval = std::chrono::milliseconds(20);
    previewer_ = std::make_unique<Previewer>(OpenPanelSession(config, modules), options);
    previewer_->Start();
    ASSERT_EQ(Post("/api/control", {{"key", "altitude-ft"}, {"value", 4321}}).status, 200);
    const auto until = [&](const std::function<bool(const json&)>& done, const char* what) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      json f = Frame();
      while (!done(f) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        f = Frame();
      }
      EXPECT_TRUE(done(f)) << what << ": " << f["panel_file"].dump();
      return f;
    };
    const auto airspeed_x = [&] {
      const json panel = Get("/api/panel").body;
      for (const json& g : panel["gauges"])
        if (g["name"] == "Airspeed") return g["x"].get<int>();
      return -1;
    };
    EXPECT_EQ(Frame()["panel_file"], json({{"path", served}, {"watching", true}, {"reloads", 0}}));
    EXPECT_EQ(airspeed_x(), 10);
    const uint64_t before = Frame()["update"];

    testing::WriteText(edited, panel(400));
    json f = until([](const json& f) { return f["panel_file"]["reloads"] == 1; }, "the moved gauge taken up");
    EXPECT_EQ(airspeed_x(), 400);
    EXPECT_TRUE(f["panel_file"].contains("reloaded_at"));
    EXPECT_NEAR(f["values"]["altitude-ft"].get<double>(), 4321, 1);
    EXPECT_GT(f["update"].get<uint64_t>(), before) << "the update count goes on";
    const json described = Get("/api/panel").body;
    EXPECT_EQ(described["gauges"].size(), 2u) << "Airspeed, and GMA340 in the closed window";
    EXPECT_EQ(described["placeholders"].size(), 1u);

    testing::WriteText(edited, panel(400, broken));
    f = until([](const json& f) { return f["panel_file"].contains("error"); }, "the broken file reported");
    EXPECT_NE(f["panel_file"]["error"].get<std::string>().find(edited + ":11: "), std::string::npos) << f["panel_file"];
    EXPECT_EQ(f["panel_file"]["reloads"], 1);
    EXPECT_EQ(airspeed_x(), 400) << "the old layout runs on";
    const uint64_t broken_at = f["update"];
    until([&](const json& f) { return f["update"].get<uint64_t>() > broken_at + 2; }, "updates after the broken file");

    testing::WriteText(edited, panel(30));
    f = until([](const json& f) { return f["panel_file"]["reloads"] == 2; }, "the fixed file taken up");
    EXPECT_FALSE(f["panel_file"].contains("error"));
    EXPECT_EQ(airspeed_x(), 30);
    EXPECT_NEAR(f["values"]["altitude-ft"].get<double>(), 4321, 1);
    previewer_.reset();  // one session at a time
  }
}

// The reload a page's save asks for: the same path, answered with the error
// text or "", and a gauge index from before a reload that shrank the panel
// is refused rather than taken for another gauge.
TEST_F(ServeTest, ReloadPanelAnswersWhatBecameOfTheFile) {
  const std::string dir = testing::FreshDir("serve-panel-save");
  const std::string file = dir + "/panel.cfg";
  const std::string two = "[Window00]\nsize_mm=600,300\ngauge00=jovTalvor!Airspeed, 0, 0, 200, 200\n"
                          "gauge01=jovTalvor!GMA340, 0, 200, 500, 102\n";
  testing::WriteText(file, two);
  const PanelConfig config = ReadPanelConfig(file);
  PanelModules modules = FindPanelModules(config, {});
  PreviewOptions options;
  options.sound_dir = testing::FreshDir("serve-panel-save-sounds");
  options.panel_path = file;
  options.panel_module = modules.module_path;
  previewer_ = std::make_unique<Previewer>(OpenPanelSession(config, modules), options);
  EXPECT_EQ(Frame()["panel_file"]["watching"], false);
  ASSERT_EQ(Post("/api/failure", {{"key", kFailPitotStatic}, {"on", true}}).status, 200);

  testing::WriteText(file, "[Window00]\nsize_mm=600,300\ngauge00=jovTalvor!Airspeed, 0, 0, 200\n");
  EXPECT_EQ(previewer_->ReloadPanel(), "");
  EXPECT_EQ(Get("/api/panel").body["gauges"].size(), 1u);
  EXPECT_EQ(Frame()["failures"], json::array({kFailPitotStatic}));
  EXPECT_EQ(Call("GET", "/api/frame", {{"wait", "0"}, {"inspect", "1"}}).status, 404);
  EXPECT_EQ(Post("/api/mouse", {{"gauge", "GMA340"}, {"action", "down"}, {"x", 1}, {"y", 1}}).status, 404);

  testing::WriteText(file, "[Window00]\nsize_mm=600,300\ngauge00=jovTalvor!Airspeed, zero, 0\n");
  const std::string error = previewer_->ReloadPanel();
  EXPECT_NE(error.find(file + ":3: "), std::string::npos) << error;
  EXPECT_EQ(Frame()["panel_file"]["error"], error);
  EXPECT_EQ(Get("/api/panel").body["gauges"].size(), 1u);

  // The reload and the new gauges' pictures come in one frame version: no
  // page is shown the new layout's pictures before it hears of the reload.
  testing::WriteText(file, two);
  const uint64_t before = Frame()["version"].get<uint64_t>();
  EXPECT_EQ(previewer_->ReloadPanel(), "");
  EXPECT_EQ(Get("/api/panel").body["gauges"].size(), 2u);
  const json reloaded = Frame(before);
  EXPECT_EQ(reloaded["version"], before + 1);
  EXPECT_EQ(reloaded["panel_file"]["reloads"], 2);
  std::set<int> drawn;
  for (const json& g : reloaded["gauges"]) drawn.insert(g["index"].get<int>());
  EXPECT_EQ(drawn, (std::set<int>{0, 1}));
}

// A module that cannot show the panel is refused before the running one is
// touched.
TEST(SessionReload, RefusesAModuleThatCannotShowThePanel) {
  Session session(testing::TestModulePath(), true);
  session.AddGauge("Fixture");
  session.Set(VarAirspeed, 150);
  session.Run(2);
  const struct {
    std::string path, error;
  } cases[] = {
      {Session::DefaultModulePath(), "has no gauge 'Fixture'"},
      {testing::TestModulePath() + ".missing", "module not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      session.ReloadModule(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    session.Run(1);
    EXPECT_EQ(session.Element("Fixture", 4).value, 150) << "the needle's source, read by the module still loaded";
  }
  session.ReloadModule(testing::TestModulePath());
  EXPECT_EQ(session.UpdateCount(), 4u);
  session.Run(1);
  EXPECT_EQ(session.Element("Fixture", 4).value, 150);
}

}  // namespace
}  // namespace talvor
#endif  // TALVOR_HAVE_SERVE
