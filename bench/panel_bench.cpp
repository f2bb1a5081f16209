// A large panel: 19 windows and 150 gauge lines from 19 modules, every one
// of our gauges among them. How long `render` takes to read, place and draw it,
// and how many updates a second the previewer's work on it allows (its
// update, then every instance's picture, as serve publishes them; the goal
// is 18, the simulator's rate, with our gauges moving).
//
//   talvor-bench-panel [--benchmark_... options]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindows = 19;
constexpr int kGaugeLines = 150;

const char* const kOurs[] = {"S_TEC55", "Airspeed", "Davtron 803", "GMA340", "jovAltPreselector",
                             "Throttle Lever", "Mixture Lever", "Elevator Trim", "Spoiler"};

// The panel, written once into a folder of its own with the test panel's bitmaps.
std::string LargePanel() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / "talvor-bench-panel";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path art = fs::path(TALVOR_SOURCE_DIR) / "tests/fixtures/panels/Aircraft/Talvor Tester/panel";
    for (const char* bmp : {"Panel.bmp", "panel_night.bmp", "radios.bmp"}) fs::copy_file(art / bmp, dir / bmp);
    std::ofstream out(dir / "panel.cfg", std::ios::binary);
    out << "[Window Titles]\r\n";
    for (int w = 0; w < kWindows; ++w) out << "Window" << (w < 10 ? "0" : "") << w << "=Window " << w << "\r\n";
    int line = 0;
    for (int w = 0; w < kWindows; ++w) {
      out << "\r\n[Window" << (w < 10 ? "0" : "") << w << "]\r\n";
      out << (w == 0 ? "file=panel.bmp\r\nsize_mm=1280\r\nident=MAIN_PANEL\r\n" : "file=radios.bmp\r\nsize_mm=400,300\r\n");
      out << "visible=" << (w < 3 ? 1 : 0) << "\r\n";
      const int count = kGaugeLines / kWindows + (w < kGaugeLines % kWindows ? 1 : 0);
      for (int g = 0; g < count; ++g, ++line) {
        const int x = (g % 4) * 90, y = (g / 4) * 70;
        if (line % 3 == 0) {
          out << "gauge" << (g < 10 ? "0" : "") << g << "=jovTalvor!" << kOurs[(line / 3) % 9] << ", " << x << ","
              << y << ",80\r\n";
        } else {
          out << "gauge" << (g < 10 ? "0" : "") << g << "=Maker" << line % 18 << "\\gauges!Dial " << line << ", " << x
              << "," << y << ",80,60\r\n";
        }
      }
    }
    return (dir / "panel.cfg").string();
  }();
  return path;
}

struct Opened {
  talvor::PanelConfig config;
  talvor::PanelModules modules;
  std::unique_ptr<talvor::Session> session;
};

Opened Open() {
  Opened o;
  o.config = talvor::ReadPanelConfig(LargePanel());
  o.modules = talvor::FindPanelModules(o.config, {});
  o.session = talvor::OpenPanelSession(o.config, o.modules);
  o.session->SetTime(10, 0, 0);
  return o;
}

// What `render` does, each window in turn: read, look up, load, one update, draw.
void PanelRender(benchmark::State& state) {
  std::cerr.setstate(std::ios::failbit);  // the placeholders' warnings, once a module each
  for (auto _ : state) {
    Opened o = Open();
    o.session->Run(1);
    for (int w = 0; w < o.session->WindowCount(); ++w) benchmark::DoNotOptimize(o.session->RenderWindow(w));
  }
  std::cerr.clear();
  state.counters["windows"] = kWindows;
  state.counters["gauge_lines"] = kGaugeLines;
}
BENCHMARK(PanelRender)->Unit(benchmark::kMillisecond);

// The previewer's work at each update: the update with the airspeed moving,
// then every instance's picture (drawn again where it changed).
void PanelServeUpdate(benchmark::State& state) {
  std::cerr.setstate(std::ios::failbit);
  Opened o = Open();
  std::cerr.clear();
  o.session->Set(VarOnGround, 0);
  o.session->Run(200);  // the display tests over
  int64_t update = 0;
  for (auto _ : state) {
    o.session->Set(VarAirspeed, 90.0 + static_cast<double>(++update % 400) * 0.1);
    o.session->Run(1);
    for (int i = 0; i < o.session->InstanceCount(); ++i) benchmark::DoNotOptimize(o.session->RenderInstance(i));
  }
  state.counters["updates_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["instances"] = o.session->InstanceCount();
}
BENCHMARK(PanelServeUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
