// Recording the previewer's session: the scenario it writes replays with
// the same trace, line for line, and the report's zip and checksums.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/serve/report.h"
#include "tests/test_support.h"

#if TALVOR_HAVE_SERVE
#include <nlohmann/json.hpp>

#include "emulator/panel/names.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/script/recorder.h"
#include "emulator/script/scenario.h"
#include "gauges/controls/controls_layout.h"
#include "emulator/serve/serve.h"
#include "emulator/script/trace.h"
#endif

namespace talvor {
namespace {

TEST(Report, ChecksumsOfKnownTexts) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Many blocks, and the padding crossing into a block of its own.
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
  std::string bytes;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(Sha256Hex(bytes), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363");
}

TEST(Report, TheZipIsOneThatZipToolsAccept) {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>(i * 7));
  const std::string zip = StoredZip({{"report/a.txt", "hello\n"}, {"report/empty", ""}, {"report/b.bin", binary}});
  const std::string dir = testing::FreshDir("report_zip");
  testing::WriteText(dir + "/r.zip", zip);
  const std::string check = "python3 -c \"import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "assert z.testzip() is None\n"
                            "assert z.namelist() == ['report/a.txt', 'report/empty', 'report/b.bin'], z.namelist()\n"
                            "assert z.read('report/a.txt') == b'hello\\\\n'\n"
                            "assert len(z.read('report/b.bin')) == 70000\n"
                            "\" " + dir + "/r.zip";
  EXPECT_EQ(std::system(check.c_str()), 0) << check;
  EXPECT_THROW(StoredZip({{"", "x"}}), std::invalid_argument);
}

#if TALVOR_HAVE_SERVE

using json = nlohmann::json;

HttpResponse Post(Previewer& p, const std::string& path, const json& body) {
  return p.Handle(HttpRequest("POST", path, {}, body.dump(), {{"content-type", "application/json"}}));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// A point of a named area away from its centre.
std::pair<int, int> OffCentre(const char* gauge, const char* area) {
  const PIXBOX b = ModuleNames::ReadBeside(Session::DefaultModulePath()).Area(gauge, area).value();
  return {b.x + 1, b.y + b.h - 2};
}

// The scenario run with a trace of its values, from the update its
// recording starts at on (as the live trace begins).
std::vector<std::string> ReplayedTrace(const std::string& dir, const std::string& scenario) {
  testing::WriteText(dir + "/recorded.scenario", scenario);
  std::ostringstream replay_text;
  TraceWriter writer(replay_text);
  ScenarioOptions run;
  run.snapshots = false;
  run.sound_dir = dir + "/Sound";
  run.trace = &writer;
  run.trace_values = true;
  RunScenario(ReadScenario(dir + "/recorded.scenario"), run);
  const std::string starts = "recording starts here (update ";
  const size_t at = scenario.find(starts);
  if (at == std::string::npos) return {"no start in the recording"};
  const uint64_t first = std::stoull(scenario.substr(at + starts.size()));
  std::vector<std::string> replay = Lines(replay_text.str());
  size_t from = 0;
  for (size_t i = 0; i < replay.size(); ++i) {
    const json j = json::parse(replay[i]);
    if (j.contains("values") && j["update"].get<uint64_t>() == first) from = i + 1;
  }
  replay.erase(replay.begin(), replay.begin() + static_cast<std::ptrdiff_t>(from));
  return replay;
}

// The recording replayed gives the live trace line for line; `at_least`
// lines of it, so that a pair of empty traces cannot pass for a match.
void ExpectReplaysAsLive(const std::string& dir, const std::string& scenario, const std::string& live,
                         size_t at_least = 0) {
  std::vector<std::string> replay;
  ASSERT_NO_THROW(replay = ReplayedTrace(dir, scenario)) << scenario;
  const std::vector<std::string> live_lines = Lines(live);
  ASSERT_GE(live_lines.size(), at_least);
  EXPECT_EQ(replay, live_lines);
}

// A previewer of the example panel, as `serve` opens it.
std::unique_ptr<Previewer> ExamplePreviewer(const std::string& dir, RecorderLimits limits = {}) {
  const std::string panel = testing::SourcePath("examples/panel.cfg");
  const PanelConfig config = ReadPanelConfig(panel);
  PanelModules modules = FindPanelModules(config, {});
  PreviewOptions options;
  options.sound_dir = dir + "/Sound";
  options.panel_path = panel;
  options.module_path = modules.module_path;
  options.panel_module = modules.module_path;
  options.record_limits = limits;
  return std::make_unique<Previewer>(OpenPanelSession(config, modules), options);
}

json RecordingState(Previewer& p) {
  const HttpResponse r = p.Handle(HttpRequest("GET", "/api/frame", {{"wait", "0"}}));
  return json::parse(r.body).value("recording", json::object());
}

TEST(Recording, ReplaysWithTheLiveTraceLineForLine) {
  const std::string dir = testing::FreshDir("recording_replay");
  const gauge::Bitmap strip = controls::kThrottle.strip;
  const int lever_x = strip.w / 2;
  std::string scenario, live;
  {
    auto session = std::make_unique<Session>(Session::DefaultModulePath());
    session->LoadPanel(testing::SourcePath("examples/panel.cfg"));
    PreviewOptions options;
    options.sound_dir = dir + "/Sound";
    options.panel_path = testing::SourcePath("examples/panel.cfg");
    options.module_path = Session::DefaultModulePath();
    Previewer p(std::move(session), options);
    auto ticks = [&](int n) {
      for (int i = 0; i < n; ++i) p.Tick();
    };
    // Before the recording: state the recording must reach the same way.
    ticks(20);
    const auto [hdg_x, hdg_y] = OffCentre("S_TEC55", "HDG");
    ASSERT_EQ(Post(p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "down"}, {"x", hdg_x}, {"y", hdg_y}}).status, 200);
    ticks(2);
    Post(p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "up"}});
    ticks(5);
    ASSERT_EQ(Post(p, "/api/record", {{"on", true}}).status, 200);
    ticks(3);
    // A hold on the preselector's knob, a lever drag, the engine failed
    // (the aircraft's doing), every kind of side-panel control, night,
    // pause and step.
    const auto [knob_x, knob_y] = OffCentre("jovAltPreselector", "knob down");
    Post(p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "down"}, {"x", knob_x}, {"y", knob_y}});
    ticks(15);
    Post(p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "up"}});
    Post(p, "/api/mouse", {{"gauge", "Throttle Lever"}, {"action", "down"}, {"x", lever_x}, {"y", strip.h * 2 / 3}});
    ticks(1);
    Post(p, "/api/mouse", {{"gauge", "Throttle Lever"}, {"action", "move"}, {"x", lever_x + 0.7}, {"y", strip.h / 2}});
    ticks(1);
    Post(p, "/api/mouse", {{"gauge", "Throttle Lever"}, {"action", "up"}, {"x", lever_x}, {"y", strip.h / 4}});
    ASSERT_EQ(Post(p, "/api/failure", {{"key", 2}, {"on", true}}).status, 200);
    const std::vector<std::pair<std::string, json>> controls = {
        {"vertical-speed-fpm", 800}, {"sim-rate", 2},           {"ground-speed-kt", 95},
        {"time", "10:20:30"},        {"oat-c", -7},              {"on-ground", true},
        {"airspeed-kt", 60},         {"ground-speed-mps", 30},   {"VarApVsRef", 1200},
        {"avionics-master", false},  {"marker-beacon", 2},       {"altitude-ft", 2500},
    };
    for (const auto& [key, value] : controls) {
      ASSERT_EQ(Post(p, "/api/control", {{"key", key}, {"value", value}}).status, 200) << key;
      ticks(2);
    }
    Post(p, "/api/night", {{"on", true}});
    Post(p, "/api/pause", {{"on", true}});
    ASSERT_EQ(Post(p, "/api/step", {{"updates", 4}}).status, 200);
    Post(p, "/api/pause", {{"on", false}});
    ticks(6);
    const HttpResponse stop = Post(p, "/api/record", {{"on", false}});
    ASSERT_EQ(stop.status, 200);
    scenario = json::parse(stop.body)["scenario"].get<std::string>();
    const HttpResponse trace = p.Handle(HttpRequest("GET", "/api/record/trace"));
    ASSERT_EQ(trace.status, 200);
    live = trace.body;
    EXPECT_EQ(p.Handle(HttpRequest("GET", "/api/record/scenario")).body, scenario);
  }
  // Presses in a named area by its name (off its centre, as the area's
  // function reads no point); a lever's, which reads where it is, by pixels.
  const std::string lever = std::to_string(lever_x);
  for (const std::string& line : std::vector<std::string>{
           "\nclick S_TEC55 HDG\n", "press jovAltPreselector \"knob down\"\n",
        "set altitude-ft 2500\n", "set oat-c -7\n", "expect events any\n", "# ---- setup: ",
        "press \"Throttle Lever\" " + lever + " " + std::to_string(strip.h * 2 / 3) + "\n",
        "move " + lever + " " + std::to_string(strip.h / 2) + "\n", "fail 2 on", "aircraft vertical-speed 800",
        "aircraft ground-speed 95", "time 10:20:30 utc-offset", "night on", "# step 4", "expect var VarApVsRef 1200",
        "expect value \"Throttle Lever\" strip ", "expect value jovAltPreselector \"ALR light\" "}) {
    EXPECT_NE(scenario.find(line), std::string::npos) << line << "\n" << scenario;
  }
  ExpectReplaysAsLive(dir, scenario, live, 51);
}

// The gauges made afresh under the session (the panel file read again, as
// when a rebuilt module is taken up): a recording begun after that, or
// going on across it, replays from the host's state there (the clocks
// between two seconds, the update count, what the side panel set) with the
// live trace, the fresh gauges' start-up included.
TEST(Recording, AfterTheGaugesStartAfreshItReplaysFromTheHostsStateThere) {
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "read again while recording" : "read again before recording");
    const std::string dir = testing::FreshDir(during ? "recording_afresh_during" : "recording_afresh_before");
    std::string scenario, live;
    {
      auto p = ExamplePreviewer(dir);
      auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) p->Tick();
      };
      ticks(20);
      const auto [hdg_x, hdg_y] = OffCentre("S_TEC55", "HDG");
      Post(*p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "down"}, {"x", hdg_x}, {"y", hdg_y}});
      Post(*p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "up"}});
      for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
               {"time", "10:20:30"}, {"altitude-ft", 4500}, {"oat-c", -5}, {"vertical-speed-fpm", 700},
               {"ground-speed-kt", 95}, {"marker-beacon", 2}}) {
        ASSERT_EQ(Post(*p, "/api/control", {{"key", key}, {"value", value}}).status, 200) << key;
        ticks(3);
      }
      Post(*p, "/api/failure", {{"key", 2}, {"on", true}});
      Post(*p, "/api/night", {{"on", true}});
      ticks(7);  // the clocks between two seconds
      if (during) {
        ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
        ticks(4);
      }
      ASSERT_EQ(p->ReloadPanel(), "");
      if (!during) {
        ticks(5);
        ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
      }
      ticks(3);
      const auto [knob_x, knob_y] = OffCentre("jovAltPreselector", "knob down");
      Post(*p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "down"}, {"x", knob_x}, {"y", knob_y}});
      ticks(12);
      Post(*p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "up"}});
      ticks(20);
      EXPECT_EQ(RecordingState(*p)["warnings"], json::array());
      const HttpResponse stop = Post(*p, "/api/record", {{"on", false}});
      ASSERT_EQ(stop.status, 200);
      scenario = json::parse(stop.body)["scenario"].get<std::string>();
      live = p->Handle(HttpRequest("GET", "/api/record/trace")).body;
    }
    for (const char* line : {"\nupdates-done ", "\nset altitude-ft 45", "\nset oat-c -5\n", "\nfail 2 on\n",
                             "\nnight on\n", "\naircraft vertical-speed 700\n", "\ntime 10:20:3"}) {
      EXPECT_NE(scenario.find(line), std::string::npos) << line << "\n" << scenario;
    }
    EXPECT_EQ(scenario.find("S_TEC55 HDG"), std::string::npos) << "what ran before the gauges started afresh\n"
                                                               << scenario;
    EXPECT_EQ(scenario.find("ran these modules in turn") != std::string::npos, during) << scenario;
    EXPECT_EQ(scenario.find("warning"), std::string::npos) << scenario;
    ExpectReplaysAsLive(dir, scenario, live, 21);
  }
}

// Begun while a knob is held down, a recording begins with the press it
// needs (and expects what the press sent), and replays with the live trace.
TEST(Recording, BegunWithAButtonHeldItBeginsWithItsPress) {
  const std::string dir = testing::FreshDir("recording_held");
  std::string scenario, live;
  {
    auto p = ExamplePreviewer(dir);
    auto ticks = [&](int n) {
      for (int i = 0; i < n; ++i) p->Tick();
    };
    ticks(5);
    const auto [knob_x, knob_y] = OffCentre("jovAltPreselector", "knob down");
    Post(*p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "down"}, {"x", knob_x}, {"y", knob_y}});
    ticks(10);
    ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
    ticks(6);
    Post(*p, "/api/mouse", {{"gauge", "jovAltPreselector"}, {"action", "up"}});
    ticks(4);
    scenario = json::parse(Post(*p, "/api/record", {{"on", false}}).body)["scenario"].template get<std::string>();
    live = p->Handle(HttpRequest("GET", "/api/record/trace")).body;
  }
  const size_t at = scenario.find("# ---- the recording starts here (update 16) ----\n");
  ASSERT_NE(at, std::string::npos) << scenario;
  const std::string recorded = scenario.substr(at);
  EXPECT_NE(recorded.find("press jovAltPreselector \"knob down\"\nrun 10\nrun 6\nrelease\n"), std::string::npos)
      << recorded;
  EXPECT_NE(recorded.find("expect events EvtKohlsmanDec:0 EvtKohlsmanDec:0"), std::string::npos) << recorded;
  EXPECT_EQ(scenario.substr(0, at).find("press "), std::string::npos) << scenario;
  ExpectReplaysAsLive(dir, scenario, live);
}

// Past what the recorder keeps (small limits here) nothing is lost without
// a word. A recording past the live trace's bytes replays whole, its trace
// beginning with the live one; the page's frame and the file say where the
// live trace stopped. A history grown too long starts afresh from the
// host's state, and a recording grown too long is cut: both said on the
// page the moment it happens and in the file, which still runs as a
// scenario (the gauges' own state is not reached that way: the file warns
// that it may not replay exactly).
TEST(Recording, PastTheLimitsItReplaysOrSaysWhyNotAtOnce) {
  const std::string dir = testing::FreshDir("recording_limits");
  const std::pair<int, int> hdg = OffCentre("S_TEC55", "HDG");
  auto click = [&](Previewer& p) {
    Post(p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "down"}, {"x", hdg.first}, {"y", hdg.second}});
    Post(p, "/api/mouse", {{"gauge", "S_TEC55"}, {"action", "up"}});
  };
  auto stop = [](Previewer& p) {
    return json::parse(Post(p, "/api/record", {{"on", false}}).body)["scenario"].template get<std::string>();
  };
  std::string traced, live, taken_up, cut;
  {
    RecorderLimits limits;
    limits.trace_bytes = 20000;
    auto p = ExamplePreviewer(dir, limits);
    p->Tick();
    ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
    json warned = json::array();
    int updates = 0;
    for (; updates < 300 && warned.empty(); ++updates) {
      if (updates % 10 == 0) click(*p);
      p->Tick();
      warned = RecordingState(*p)["warnings"];
    }
    ASSERT_EQ(warned.size(), 1u) << "after " << updates << " updates";
    EXPECT_NE(warned[0].get<std::string>().find("the live trace stopped at update"), std::string::npos) << warned;
    for (int i = 0; i < 30; ++i) p->Tick();
    traced = stop(*p);
    live = p->Handle(HttpRequest("GET", "/api/record/trace")).body;
  }
  {
    RecorderLimits limits;
    limits.history_lines = 80;
    limits.updates = 300;
    auto p = ExamplePreviewer(dir, limits);
    // Past the history's lines, then past its updates, before recording.
    for (int i = 0; i < 100; ++i) {
      Post(*p, "/api/control", {{"key", "altitude-ft"}, {"value", 3000 + i}});
      p->Tick();
    }
    for (int i = 0; i < 350; ++i) p->Tick();
    ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
    const json state = RecordingState(*p);
    EXPECT_EQ(state["on"], true);
    ASSERT_EQ(state["warnings"].size(), 1u) << state;
    EXPECT_NE(state["warnings"][0].get<std::string>().find("starts the gauges afresh"), std::string::npos) << state;
    click(*p);
    for (int i = 0; i < 10; ++i) p->Tick();
    taken_up = stop(*p);

    // A recording that outgrows the history itself.
    ASSERT_EQ(Post(*p, "/api/record", {{"on", true}}).status, 200);
    json warned = RecordingState(*p)["warnings"];
    for (int i = 0; i < 100 && warned.back().get<std::string>().find("missing") == std::string::npos; ++i) {
      click(*p);
      p->Tick();
      warned = RecordingState(*p)["warnings"];
    }
    EXPECT_NE(warned.back().get<std::string>().find("the recording outgrew what the recorder keeps"),
              std::string::npos)
        << warned;
    cut = stop(*p);
  }
  EXPECT_NE(traced.find("# warning: the live trace stopped"), std::string::npos) << traced;
  std::vector<std::string> replay;
  ASSERT_NO_THROW(replay = ReplayedTrace(dir, traced)) << traced;
  const std::vector<std::string> live_lines = Lines(live);
  ASSERT_LT(live_lines.size(), replay.size());
  replay.resize(live_lines.size());
  EXPECT_EQ(replay, live_lines);

  EXPECT_NE(taken_up.find("# warning: the session outgrew what the recorder keeps"), std::string::npos) << taken_up;
  EXPECT_NE(taken_up.find("\nclick S_TEC55 HDG\nrun 10\n"), std::string::npos) << taken_up;
  EXPECT_NE(cut.find("# ---- the recording was cut here"), std::string::npos) << cut;
  for (const std::string& text : {taken_up, cut}) EXPECT_NO_THROW(ParseScenario(text, "recorded.scenario")) << text;
}

// A long stretch of updates is recorded in lines a scenario may have.
TEST(Recording, LongRunsAreSplitIntoLinesWithinTheLimit) {
  Session session(testing::TestModulePath());
  session.AddGauge("Fixture");
  Recorder recorder("panel.cfg", testing::TestModulePath());
  recorder.Setup(session, {});
  for (int i = 0; i < 250001; ++i) recorder.Update();
  recorder.Night(true);
  const std::string text = recorder.Snapshot(session);
  EXPECT_NE(text.find("run 100000\nrun 100000\nrun 50001\nnight on\n"), std::string::npos) << text;
  EXPECT_NO_THROW(ParseScenario(text, "recorded.scenario"));
}

TEST(Recording, RequestsThatAreWrongChangeNothing) {
  auto session = std::make_unique<Session>(Session::DefaultModulePath());
  session->LoadPanel(testing::SourcePath("examples/panel.cfg"));
  PreviewOptions options;
  options.sound_dir = testing::FreshDir("recording_requests") + "/Sound";
  Previewer p(std::move(session), options);
  EXPECT_EQ(Post(p, "/api/record", {{"on", "yes"}}).status, 400);
  EXPECT_EQ(p.Handle(HttpRequest("GET", "/api/record/scenario")).status, 404);
  EXPECT_EQ(p.Handle(HttpRequest("POST", "/api/record/scenario", {}, "{}", {{"content-type", "application/json"}})).status, 405);
  ASSERT_EQ(Post(p, "/api/record", {{"on", true}}).status, 200);
  const HttpResponse still = p.Handle(HttpRequest("GET", "/api/record/scenario"));
  EXPECT_EQ(still.status, 404);
  EXPECT_NE(still.body.find("still on"), std::string::npos);
  // A report while recording holds the session so far.
  const HttpResponse report = p.Handle(HttpRequest("GET", "/api/report"));
  ASSERT_EQ(report.status, 200);
  EXPECT_EQ(report.content_type, "application/zip");
  EXPECT_NE(report.body.find("report/recording.scenario"), std::string::npos);
  EXPECT_NE(report.body.find("report/snapshot.png"), std::string::npos);
}

#endif

}  // namespace
}  // namespace talvor
