// talvor-panel: the panel host emulator's command line.
//   talvor-panel render PANEL -o OUT.png [--updates N] [--scale S]
//   talvor-panel run SCENARIO [--trace OUT.jsonl] [--trace-values]
//   talvor-panel add PANEL [GAUGE ...] [--window N|TITLE|new] [--at X,Y] [--dry-run]
// Exit codes: 0 ok, 1 a failed expectation or a runtime error, 2 a usage or
// parse error. Messages go to stderr and start with "talvor-panel: ".
// Given the Windows module (jovTalvor.gau), the 64-bit program hands the whole
// command to the 32-bit build under qemu-i386, which loads the module itself;
// serve keeps its front here and runs only its worker so.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "emulator/load/module_loader.h"
#include "emulator/load/runner32.h"
#include "emulator/files/output_file.h"
#include "emulator/files/files.h"
#include "emulator/panel/panel_add.h"
#include "emulator/panel/panel_check.h"
#include "emulator/panel/panel_edit.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/script/scenario.h"
#include "emulator/panel/session.h"
#include "emulator/script/trace.h"
#include "talvor_build_info.h"  // generated: the version and the commit

#if TALVOR_HAVE_SERVE
#include "emulator/serve/serve.h"
#include "emulator/serve/worker.h"
#endif

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Complain(const std::string& message, int code) {
  std::cerr << "talvor-panel: " << message << "\n";
  return code;
}

// A command that met a Windows module in a 64-bit process returns this; main
// then hands it over to the 32-bit build.
constexpr int kHandOver = -1;
std::string g_hand_over_reason;

int NeedsHandOver(const std::string& why) {
  g_hand_over_reason = why;
  return kHandOver;
}

#if TALVOR_HAVE_SERVE
// Only serve asks before loading; render and run learn it from the load.
bool IsWindowsModule(const std::string& path) { return !path.empty() && talvor::IsWindowsModuleFile(path); }
#endif

#if !defined(_WIN32)
// Runs this very command line with the 32-bit build under qemu-i386 (the
// build machines start no 32-bit program themselves), or says what is missing.
int HandOverTo32Bit(int argc, char** argv) {
  const std::string why = g_hand_over_reason + "; the 32-bit talvor-panel runs it under qemu-i386";
  const talvor::Runner32 runner = talvor::FindRunner32();
  if (!runner.missing.empty()) return Complain(why + runner.missing, kFailed);
  // Sounds resolve against the folder this program would use, not the one
  // beside the 32-bit build.
  ::setenv("TALVOR_SOUND_DIR", talvor::Session::DefaultSoundDir().c_str(), 0);
  std::vector<char*> args{const_cast<char*>(runner.qemu.c_str()), const_cast<char*>(runner.program.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execv(runner.qemu.c_str(), args.data());
  return Complain("cannot start " + runner.qemu + ": " + std::strerror(errno), kFailed);
}
#else
int HandOverTo32Bit(int, char**) { return Complain(g_hand_over_reason, kFailed); }
#endif

struct RenderArgs {
  std::string panel;
  std::string out;
  int updates = 1;
  double scale = 1.0;
  std::string gauges;
  std::string module;
  std::string time;  // HH:MM:SS, else the machine's time of day
  bool night = false;
  std::string window;  // N, title or ident; "" for the main panel
  std::string screen;  // WxH: the whole screen instead of one window
};

// "HH:MM:SS" into its three numbers; false when it is not a time of day.
bool ParseTimeOfDay(const std::string& text, int& h, int& m, int& s) {
  char end = 0;
  return std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &end) == 3 && h >= 0 && h < 24 && m >= 0 &&
         m < 60 && s >= 0 && s < 60;
}

// "WxH" into its two numbers; false when it is not a screen size.
bool ParseScreen(const std::string& text, int& w, int& h) {
  char end = 0;
  return std::sscanf(text.c_str(), "%5dx%5d%c", &w, &h, &end) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

int Render(const RenderArgs& a) {
  talvor::PanelConfig config;
  int window = -1;
  try {
    config = talvor::ReadPanelConfig(a.panel);
    config.MainWindow();
    if (!a.window.empty()) window = config.FindWindow(a.window);
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kUsage);
  }
  int hours = 0, minutes = 0, seconds = 0;
  if (!a.time.empty() && !ParseTimeOfDay(a.time, hours, minutes, seconds)) {
    return Complain("--time: expected HH:MM:SS, got '" + a.time + "'", kUsage);
  }
  int screen_w = 0, screen_h = 0;
  if (!a.screen.empty() && !ParseScreen(a.screen, screen_w, screen_h)) {
    return Complain("--screen: expected WxH (each 1..16384), got '" + a.screen + "'", kUsage);
  }
  if (!a.screen.empty() && !a.window.empty()) return Complain("--screen and --window: give one of them", kUsage);
  try {
    talvor::PanelModules modules = talvor::FindPanelModules(config, {a.gauges, a.module});
    std::unique_ptr<talvor::Session> session = talvor::OpenPanelSession(config, modules);
    if (window >= 0 && !config.windows[static_cast<size_t>(window)].created) {
      std::cerr << "talvor-panel: warning: " << config.path << ":" << config.windows[static_cast<size_t>(window)].line
                << ": [" << config.windows[static_cast<size_t>(window)].section
                << "] is drawn, but the simulator never creates it (a gap in the window numbers comes before it)\n";
    }
    session->SetNight(a.night);
    if (!a.time.empty()) session->SetTime(hours, minutes, seconds);
    session->Run(a.updates);
    if (!a.screen.empty()) {
      // Every window that starts visible, as the simulator opens them.
      std::vector<int> open;
      for (int i = 0; i < session->WindowCount(); ++i) {
        const talvor::PanelWindow w = session->WindowAt(i);
        if (w.visible && w.created && !w.canvas) open.push_back(i);
      }
      talvor::WritePng(session->RenderScreen(screen_w, screen_h, open), a.out);
    } else {
      talvor::WritePng(session->RenderWindow(window >= 0 ? window : session->MainWindow(), a.scale), a.out);
    }
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kUsage);
  } catch (const talvor::NeedsThe32BitBuild& e) {
    return NeedsHandOver(e.what());
  } catch (const std::exception& e) {
    return Complain(e.what(), kFailed);
  }
  return kOk;
}

struct CheckArgs {
  std::string panel;
  std::string gauges;
  std::string module;
};

// What the simulator will do with the panel that a builder may not expect,
// a line each; 1 when something the file names will not appear.
int Check(const CheckArgs& a) {
  talvor::PanelConfig config;
  try {
    config = talvor::ReadPanelConfig(a.panel);
    config.MainWindow();
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kUsage);
  }
  std::vector<talvor::PanelNote> notes;
  try {
    talvor::PanelModules modules = talvor::FindPanelModules(config, {a.gauges, a.module});
    std::vector<std::string> names;
    if (!modules.module_path.empty()) {
      talvor::Session session(modules.module_path);
      names = session.GaugeNames();
    }
    notes = talvor::CheckPanel(config, modules, names, !a.gauges.empty());
  } catch (const talvor::NeedsThe32BitBuild& e) {
    return NeedsHandOver(e.what());
  } catch (const std::exception& e) {
    return Complain(e.what(), kFailed);
  }
  int missing = 0;
  for (const talvor::PanelNote& n : notes) {
    std::cout << n.file << ":" << n.line << ": " << (n.will_not_appear ? "will not appear: " : "note: ") << n.text
              << "\n";
    if (n.will_not_appear) ++missing;
  }
  std::cout << a.panel << ": " << missing << (missing == 1 ? " thing" : " things") << " will not appear, "
            << notes.size() - static_cast<size_t>(missing) << (notes.size() - missing == 1 ? " note" : " notes")
            << "\n";
  return missing > 0 ? kFailed : kOk;
}

struct RunArgs {
  std::string scenario;
  std::string trace;
  bool trace_values = false;
  std::string module;
  std::string gauges;
  std::string snapshots;
  bool no_snapshots = false;
  std::string sound_dir;
};

// The module a recording's header names ("# module: PATH"), "" for none.
std::string RecordedModule(const std::string& scenario) {
  std::ifstream in(scenario, std::ios::binary);
  std::string line;
  const std::string key = "# module: ";
  while (std::getline(in, line) && !line.empty() && line[0] == '#') {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

int RunScenario(const RunArgs& a) {
  talvor::Scenario scenario;
  try {
    scenario = talvor::ReadScenario(a.scenario);
  } catch (const talvor::ScenarioParseError& e) {
    return Complain(e.what(), kUsage);
  }
  talvor::ScenarioOptions options;
  options.module_path = a.module;
  options.gauges_dir = a.gauges;
  options.snapshot_dir = a.snapshots;
  options.snapshots = !a.no_snapshots;
  options.sound_dir = a.sound_dir;
  options.trace_values = a.trace_values;
  if (a.gauges.empty()) {
    // A recording of a .gau replays the .gau where it was (under the 32-bit
    // build); else the panel's module is looked up. Either way, it is said.
    const std::string recorded = RecordedModule(a.scenario);
    std::error_code ec;
    if (recorded.size() > 4 && talvor::Lower(recorded.substr(recorded.size() - 4)) == ".gau") {
      if (std::filesystem::is_regular_file(recorded, ec))
        options.panel_module = recorded;
      else
        std::cerr << "talvor-panel: " << a.scenario << ": the recording's module " << recorded
                  << " is not there; the panel's module is looked up (--gauges names its folder)\n";
    }
    options.notes = &std::cerr;
  }
  std::unique_ptr<talvor::OutputFile> trace_file;
  std::unique_ptr<talvor::TraceWriter> trace;
  int code = kOk;
  try {
    if (!a.trace.empty()) {
      trace_file = std::make_unique<talvor::OutputFile>(a.trace);
      trace = std::make_unique<talvor::TraceWriter>(trace_file->stream());
      options.trace = trace.get();
    }
    try {
      talvor::RunScenario(scenario, options);
    } catch (const talvor::NeedsThe32BitBuild& e) {
      return NeedsHandOver(e.what());  // before anything is written: the trace is discarded
    } catch (const talvor::ScenarioParseError& e) {
      code = Complain(e.what(), kUsage);
    } catch (const std::exception& e) {
      code = Complain(e.what(), kFailed);
    }
    // The trace is whole up to where the run stopped: worth keeping either way.
    if (trace_file) trace_file->Commit();
  } catch (const std::exception& e) {
    return Complain(e.what(), kFailed);
  }
  if (code == kOk) std::cout << a.scenario << ": passed\n";
  return code;
}


struct AddArgs {
  std::string panel;
  std::vector<std::string> gauges;
  std::string window;
  std::string at;
  bool dry_run = false;
  std::string module;
};

// "gauge.gau" -> "gauge": the module as gauge lines name it.
std::string ModuleName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The module whose gauges `add` puts on a panel: the one named, else the
// built one, else the simulator's (its Gauges folder, two up from the
// aircraft's panel folder), else the package's (Gauges beside this program).
std::string AddModulePath(const std::string& given, const talvor::PanelConfig& config) {
  if (!given.empty()) return given;
  const std::string built = talvor::Session::DefaultModulePath();
  if (talvor::FileExists(built)) return built;
  const size_t slash = built.find_last_of("/\\");
  const std::string file = slash == std::string::npos ? built : built.substr(slash + 1);
  const std::string simulator = talvor::DirOf(talvor::DirOf(talvor::DirOf(config.folder)));
  for (const std::string& dir : {simulator + "/Gauges", talvor::Session::ProgramDir() + "/Gauges", talvor::Session::ProgramDir()}) {
    const std::string found = talvor::FindNoCase(dir, file);
    if (!found.empty()) return found;
  }
  return built;  // the session says it is missing
}

// Puts the module's gauges (or those named) on a panel file, in a window of
// their own or an existing one; the file is edited in place, with a backup.
int Add(const AddArgs& a) {
  std::optional<std::pair<int, int>> at;
  if (!a.at.empty()) {
    int x = 0, y = 0;
    char end = 0;
    if (std::sscanf(a.at.c_str(), "%6d,%6d%c", &x, &y, &end) != 2 || x < 0 || y < 0) {
      return Complain("--at: expected X,Y (whole numbers from 0), got '" + a.at + "'", kUsage);
    }
    at = std::make_pair(x, y);
  }
  talvor::PanelConfig config;
  std::optional<talvor::PanelEdit> edit;
  try {
    config = talvor::ReadPanelConfig(a.panel);
    if (config.aliases.size() > 1) {
      return Complain(a.panel + ": its panel is another aircraft's (alias= leads to " + config.path +
                          "); add the gauges to that file, or to a panel of this aircraft's own",
                      kUsage);
    }
    // The plan is made from the very bytes the edit holds.
    edit = talvor::PanelEdit::Read(a.panel);
    config = talvor::ParsePanelConfig(edit->OriginalBytes(), a.panel);
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kUsage);
  }
  const std::string module = AddModulePath(a.module, config);
  std::vector<talvor::GaugeToAdd> gauges;
  try {
    talvor::Session session(module);
    const std::vector<std::string> names = session.GaugeNames();
    std::vector<std::string> chosen;
    for (const std::string& want : a.gauges) {
      std::string found;
      for (const std::string& n : names) {
        if (n == want || (found.empty() && talvor::Lower(n) == talvor::Lower(want))) found = n;
      }
      if (found.empty()) {
        const std::string nearest = talvor::NearestGaugeName(want, names);
        std::string all;
        for (const std::string& n : names) all += (all.empty() ? "'" : ", '") + n + "'";
        return Complain("no gauge '" + want + "' in " + module +
                            (nearest.empty() ? "; it has " + all : "; did you mean '" + nearest + "'?"),
                        kUsage);
      }
      if (std::find(chosen.begin(), chosen.end(), found) == chosen.end()) chosen.push_back(found);
    }
    if (chosen.empty()) chosen = names;
    for (const std::string& name : chosen) {
      const talvor::InstanceInfo info = session.Info(session.AddGauge(name));
      gauges.push_back({name, info.width, info.height});
    }
  } catch (const talvor::NeedsThe32BitBuild& e) {
    return NeedsHandOver(e.what());
  } catch (const std::exception& e) {
    return Complain(e.what(), kFailed);
  }
  talvor::PanelAddOptions options;
  options.module = ModuleName(module);
  options.window = a.window;
  options.at = at;
  talvor::PanelAddPlan plan;
  try {
    plan = talvor::PlanPanelAdd(config, *edit, gauges, options);
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kUsage);
  }
  for (const auto& [name, line] : plan.present) {
    std::cout << a.panel << ":" << line << ": " << options.module << "!" << name
              << " is on the panel already: not added again\n";
  }
  if (plan.gauge_lines.empty()) {
    std::cout << a.panel << ": nothing added: " << (plan.present.size() == 1 ? "the gauge is" : "the gauges are")
              << " on the panel already\n";
    return kOk;
  }
  for (const int line : edit->ChangedLines()) {
    const std::string text = edit->LineText(line);
    if (!text.empty()) std::cout << a.panel << ":" << line << ": " << text << "\n";
  }
  const std::string what = std::to_string(plan.gauge_lines.size()) +
                           (plan.gauge_lines.size() == 1 ? " gauge" : " gauges") + " to " +
                           (plan.new_window ? "a new window, [" : "[") + plan.section + "]";
  if (a.dry_run) {
    std::cout << a.panel << ": would add " << what << "; --dry-run: nothing written\n";
    return kOk;
  }
  try {
    const talvor::PanelEdit::Written written = edit->Write(a.panel);
    std::cout << a.panel << ": added " << what << "; the file as it was is kept in " << written.backup << "\n";
  } catch (const talvor::PanelError& e) {
    return Complain(e.what(), kFailed);
  }
  return kOk;
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"talvor-panel: loads a gauge module as the simulator's panel system does, and drives it"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("talvor-panel ") + TALVOR_VERSION + " (commit " + TALVOR_COMMIT + ")");

  RenderArgs render;
  CLI::App* render_cmd = app.add_subcommand("render", "Draw a panel file's main panel (or a window, or a screen) to a PNG file");
  render_cmd->add_option("panel", render.panel, "Panel configuration file")->required();
  render_cmd->add_option("-o,--output", render.out, "PNG file to write")->required();
  render_cmd->add_option("--updates", render.updates, "Update cycles to run first (18 a simulated second)")
      ->check(CLI::Range(0, 1 << 30));
  render_cmd->add_option("--scale", render.scale, "Scale of the picture")->check(CLI::Range(0.01, 16.0));
  render_cmd->add_option("--gauges", render.gauges,
                         "The simulator's Gauges folder: modules not in the panel folder are looked for there");
  render_cmd->add_option("--module", render.module, "Module to draw the panel from, instead of looking it up");
  render_cmd->add_flag("--night", render.night, "Night lighting, and the night bitmaps where there are some");
  render_cmd->add_option("--window", render.window, "Another window or canvas: its number, section, title or ident");
  render_cmd->add_option("--screen", render.screen,
                         "WxH: what a screen of that size shows (the main panel and the windows open at start)");
  render_cmd->add_option("--time", render.time, "The clocks' time of day, HH:MM:SS (default: the machine's)");

  CheckArgs check;
  CLI::App* check_cmd =
      app.add_subcommand("check", "Say what the simulator will do with a panel file that a builder may not expect");
  check_cmd->add_option("panel", check.panel, "Panel configuration file")->required();
  check_cmd->add_option("--gauges", check.gauges, "The simulator's Gauges folder");
  check_cmd->add_option("--module", check.module, "Module to check the panel's gauge names against");

  RunArgs run;
  CLI::App* run_cmd = app.add_subcommand("run", "Run a scenario, checking its expectations");
  run_cmd->add_option("scenario", run.scenario, "Scenario file")->required();
  run_cmd->add_option("--trace", run.trace, "Write a JSON-lines trace of events and sounds");
  run_cmd->add_flag("--trace-values", run.trace_values, "Also trace every element's value after each update");
  run_cmd->add_option("--module", run.module, "Module for 'gauge' lines (default: the built module)");
  run_cmd->add_option("--gauges", run.gauges, "Folder holding the modules 'panel' files name (.so, else .gau)");
  run_cmd->add_option("--snapshots", run.snapshots, "Folder for 'snapshot' files (default: the current folder)");
  run_cmd->add_flag("--no-snapshots", run.no_snapshots, "Skip 'snapshot' lines");
  run_cmd->add_option("--sound-dir", run.sound_dir, "The Sound folder (default: $TALVOR_SOUND_DIR or beside the program)");


  AddArgs add;
  CLI::App* add_cmd = app.add_subcommand(
      "add", "Put the module's gauges on a panel file: in a new window (the default) or an existing one");
  add_cmd->add_option("panel", add.panel, "Panel configuration file, edited in place (a backup is kept beside it)")
      ->required();
  add_cmd->add_option("gauges", add.gauges, "The gauges to add, by name (default: all of the module's)");
  add_cmd->add_option("--window", add.window,
                      "Where: 'new' (a window of their own, the default), or a window's number, section, title or ident");
  add_cmd->add_option("--at", add.at, "X,Y: place them from there on (in the window's units)");
  add_cmd->add_flag("--dry-run", add.dry_run, "Print the lines that would be added, and write nothing");
  add_cmd->add_option("--module", add.module, "The module whose gauges are added (default: the built module)");

#if TALVOR_HAVE_SERVE
  talvor::ServeOptions serve;
  CLI::App* serve_cmd = app.add_subcommand("serve", "Preview the panel live in a browser");
  serve_cmd->add_option("panel", serve.panel, "Panel configuration file");
  serve_cmd->add_option("--port", serve.port, "TCP port (0: any free port)")->check(CLI::Range(0, 65535));
  serve_cmd->add_option("--host", serve.host, "Address to listen on");
  serve_cmd->add_option("--module", serve.module, "Module to run, instead of looking it up as render does");
  serve_cmd->add_option("--gauges", serve.gauges, "The simulator's Gauges folder");
  serve_cmd->add_option("--sound-dir", serve.sound_dir, "The Sound folder");
  bool no_watch = false;
  serve_cmd->add_flag("--no-watch", no_watch, "Do not follow a rebuilt module or the edited panel file (by default each is taken up as it lands)");
  int hang_after_ms = 2000;
  serve_cmd->add_option("--hang-after", hang_after_ms, "Milliseconds a call into the module may take before it counts as a hang (default 2000)")
      ->check(CLI::Range(1, 600000));
  bool in_process = false;
  serve_cmd->add_flag("--in-process", in_process, "Run the module in the previewer's own process (its crash or hang then ends the previewer)");
  // The previewer's own worker process (worker.h): not for a person to run.
  CLI::App* worker_cmd = app.add_subcommand("worker", "")->group("");
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help
    return Complain(std::string(e.what()) + " (see talvor-panel --help)", kUsage);
  }

  int code = kUsage;
#if TALVOR_HAVE_SERVE
  if (worker_cmd->parsed()) {
    // The protocol keeps a copy of fd 1; fd 1 itself writes to stderr, so
    // that what the module prints cannot break a message.
    const int out = dup(1);
    dup2(2, 1);
    return talvor::RunWorker(0, out, 3);
  }
#endif
  if (render_cmd->parsed()) code = Render(render);
  if (check_cmd->parsed()) code = Check(check);
  if (run_cmd->parsed()) code = RunScenario(run);
  if (add_cmd->parsed()) code = Add(add);
#if TALVOR_HAVE_SERVE
  if (serve_cmd->parsed()) {
    // The module the panel's lookup runs, as Serve will find it.
    std::string module = serve.module;
    if (module.empty() && !serve.panel.empty()) {
      try {
        module = talvor::FindPanelModules(talvor::ReadPanelConfig(serve.panel), {serve.gauges, ""}).module_path;
      } catch (const std::exception&) {
        // Serve reports it.
      }
    }
    if (module.empty()) module = talvor::Session::DefaultModulePath();
    // Its worker runs a Windows module under qemu-i386 (Serve finds it);
    // only in one process does the whole command go over.
    if (sizeof(void*) != 4 && in_process && IsWindowsModule(module)) {
      code = NeedsHandOver(module + " is a 32-bit Windows module");
    } else {
      serve.version = std::string("talvor-panel ") + TALVOR_VERSION + " (commit " + TALVOR_COMMIT + ")";
      serve.watch = !no_watch;
      serve.isolate = !in_process;
      serve.hang_after = std::chrono::milliseconds(hang_after_ms);
      code = talvor::Serve(serve);
    }
  }
#endif
  if (code == kHandOver) return HandOverTo32Bit(argc, argv);
  return code;
}
