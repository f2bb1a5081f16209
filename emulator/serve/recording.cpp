// Recording the session as a scenario, and the report a user downloads.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "emulator/pictures/raster.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/replies.h"
#include "emulator/serve/report.h"
#include "host/catalogue.h"

namespace talvor {

void Previewer::RecordSetup(bool airborne) {
  // An empty path, or one the filesystem cannot make absolute, is kept as given. Any other path
  // becomes absolute and normalized, so the names the recorder holds do not depend on the working
  // directory.
  auto absolute = [](const std::string& path) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(path, ec);
    return path.empty() || ec ? path : a.lexically_normal().string();
  };
  recorder_ = std::make_unique<Recorder>(absolute(options_.panel_path), absolute(options_.module_path),
                                         options_.record_limits);
  // The callback reads model_ each time the recorder calls it, so the take-up reflects the
  // aircraft at that moment rather than at setup.
  recorder_->FollowAircraft(
      [this] { return AircraftTakeUp{model_.manual_vertical_speed_fpm(), model_.tailwind_kt()}; });
  std::vector<uint32_t> set;
  // An airborne start gives Setup these three variables; a ground start gives it an empty list.
  if (airborne) set = {VarAltitudeMeters, VarThrottleLever, VarAirspeed};
  recorder_->Setup(*session_, set);
}

void Previewer::RecordRestart(const std::string& module_path, const std::string& why) {
  // Without a recorder, a restart is simply not recorded.
  if (!recorder_) return;
  std::error_code ec;
  // An empty path stays empty, and a failed absolute() keeps the path as given, as in RecordSetup.
  const auto a = module_path.empty() ? std::filesystem::path() : std::filesystem::absolute(module_path, ec);
  recorder_->Restart(*session_, ec ? module_path : a.lexically_normal().string(), why);
}

void Previewer::RecordSent(const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds, bool tick) {
  if (recorder_) recorder_->Sent(*session_, events, sounds, tick);
}

// `apply` runs exactly once on both paths; the recorder only looks before and after it.
void Previewer::RecordControl(const std::string& key, bool ground_speed, const std::function<void()>& apply) {
  if (!recorder_) {
    apply();
    return;
  }
  // Taken before apply, so that VariablesChanged can compare against the values the control found.
  // Taken after apply, it would show no change.
  const std::vector<double> before = recorder_->Variables(*session_);
  const double vs_before = model_.manual_vertical_speed_fpm();
  apply();
  // What the control did, as the lines that do the same: the aircraft's
  // own state first, then the variables it wrote, whatever the control.
  if (key == "time") recorder_->Time(*session_);
  // Vertical speed is recorded only if the control changed it, for example from 500 to 700 fpm.
  // Ground speed is recorded whenever the caller says this control touches it.
  if (model_.manual_vertical_speed_fpm() != vs_before)
    recorder_->AircraftVerticalSpeed(model_.manual_vertical_speed_fpm());
  if (ground_speed) recorder_->AircraftGroundSpeed(model_.ground_speed_kt());
  recorder_->VariablesChanged(*session_, before);
}

HttpResponse Previewer::PostRecord(const HttpRequest& r) {
  // BoolField throws RequestError for a missing or non-boolean 'on' before anything reaches the
  // simulation thread.
  const bool on = BoolField(ParseObject(r), "on");
  // Shared ownership keeps the reply alive for as long as the lambda holds its copy, whichever of
  // the two finishes first.
  auto out = std::make_shared<HttpResponse>();
  // When Execute returns false the command was not taken up, and the answer is a 503. Otherwise
  // `out` holds what the lambda wrote.
  if (!Execute([this, out, on] {
        if (!recorder_) {
          *out = Error(409, "this previewer keeps no recorder");
        } else if (on) {
          // Asked by a page that had not seen it on yet: the one on goes on.
          if (!recorder_->On()) run_.recording_from = session_->UpdateCount();
          recorder_->Start(*session_);
          *out = Json(200, {{"ok", true}, {"recording", true}, {"update", run_.recording_from}});
        } else if (!recorder_->On()) {
          // Not an empty file: the page is told, and shows the state as it is.
          *out = Error(409, "no recording is on (the emulator may have restarted since it began): nothing to stop");
        } else {
          const std::string text = recorder_->Stop(*session_);
          *out = Json(200, {{"ok", true}, {"recording", false}, {"scenario", text}});
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::GetRecording(const HttpRequest& r) {
  // Any other path served here returns the scenario. The trace is JSON lines, hence the ndjson
  // content type.
  const bool trace = r.path == "/api/record/trace";
  auto text = std::make_shared<std::string>();
  auto recording = std::make_shared<bool>(false);
  if (!Execute([this, text, trace, recording] {
        // With no recorder both values stay at their defaults, so the reply becomes the 404
        // 'nothing has been recorded yet'.
        if (!recorder_) return;
        *recording = recorder_->On();
        *text = trace ? recorder_->LastTrace() : recorder_->LastScenario();
      }))
    return Error(503, kNotCarriedOut);
  // Empty text is a 404 whose message depends on whether a recording is on at that moment.
  if (text->empty())
    return Error(404, *recording ? "the recording is still on: stop it first" : "nothing has been recorded yet");
  HttpResponse out;
  out.content_type = trace ? "application/x-ndjson" : "text/plain; charset=utf-8";
  out.body = std::move(*text);
  return out;
}

namespace {

// If the file cannot be opened, returns empty and sets `problem`. A read error partway through
// also sets `problem`, so callers test `problem` rather than the data.
std::string ReadWhole(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read " + path;
    return "";
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) problem = "cannot read " + path;
  return data;
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const auto a = std::filesystem::absolute(path, ec);
  return path.empty() || ec ? path : a.lexically_normal().string();
}

}  // namespace

// The path is made absolute even when the file cannot be read. An empty path gives facts with no
// size or digest, and a read problem leaves sha256 empty, which GetReport reports as the problem
// or as not known.
Previewer::ModuleFacts Previewer::ReadModuleFacts(const std::string& path) {
  ModuleFacts facts;
  facts.path = Absolute(path);
  if (path.empty()) return facts;
  const std::string bytes = ReadWhole(path, facts.problem);
  if (facts.problem.empty()) {
    facts.size = bytes.size();
    facts.sha256 = Sha256Hex(bytes);
  }
  return facts;
}

HttpResponse Previewer::GetReport() {
  auto scenario = std::make_shared<std::string>();
  auto trace = std::make_shared<std::string>();
  auto png = std::make_shared<std::vector<uint8_t>>();
  auto update = std::make_shared<uint64_t>(0);
  auto running = std::make_shared<ModuleFacts>();
  // Everything that touches the session or the recorder is gathered in one command on the
  // simulation thread, including the panel rendered at scale 1.0. The file reads and the zip are
  // done afterwards on this thread.
  if (!Execute([this, scenario, trace, png, update, running] {
        *running = running_module_;
        if (recorder_) {
          *scenario = recorder_->Snapshot(*session_);
          // The trace is taken only when no recording is on.
          if (!recorder_->On()) *trace = recorder_->LastTrace();
        }
        *png = EncodePng(session_->RenderPanel(1.0));
        *update = session_->UpdateCount();
      }))
    return Error(503, kNotCarriedOut);

  std::string panel_problem;
  const std::string panel = options_.panel_path.empty() ? "" : ReadWhole(options_.panel_path, panel_problem);
  // The scenario names the panel beside it, as the report holds it.
  const std::string panel_name = options_.panel_path.empty() ? "" : BaseName(options_.panel_path);
  if (!panel_name.empty()) {
    // The scenario's panel line is rewritten to the base name because the zip holds the panel file
    // beside it: a line naming /work/a/cockpit.json becomes PanelLine("cockpit.json"). Since the
    // match needs a newline before it, a panel line at the very start of the scenario is left
    // alone.
    const size_t at = scenario->find("\npanel ");
    if (at != std::string::npos) {
      const size_t end = scenario->find('\n', at + 1);
      scenario->replace(at + 1, end - at - 1, Recorder::PanelLine(panel_name));
    }
  }
  // The module running, as it was read when taken up.
  const std::string module_name = BaseName(running->path);
  std::ostringstream about;
  about << "emulator: " << (options_.version.empty() ? "talvor-panel (version not given)" : options_.version) << "\n"
        << "module: " << module_name << " (the one running)\n"
        << "module path: " << running->path << "\n";
  if (!running->sha256.empty()) {
    about << "module size: " << running->size << " bytes\n"
          << "module sha256: " << running->sha256 << "\n";
    std::string now_problem;
    // The file is re-read and hashed now, so a rebuilt or unreadable file at that path adds the
    // note.
    const std::string now = ReadWhole(running->path, now_problem);
    if (!now_problem.empty() || Sha256Hex(now) != running->sha256)
      about << "note: the file at that path is no longer this module (a later build that did not load, or removed)\n";
  } else {
    about << "module: " << (running->problem.empty() ? "not known" : running->problem) << "\n";
  }
  about << "panel: " << (panel_name.empty() ? "(none)" : panel_name) << (panel_problem.empty() ? "" : " (" + panel_problem + ")")
        << "\n"
        << "update: " << *update << "\n"
        << "\nTo run what was seen: put the module named above (its sha256 as above)";
  // A name ending in .so and longer than the suffix alone gets the bitmap folder hint: gauge.so
  // gives gauge.bitmaps/.
  if (module_name.size() > 3 && module_name.compare(module_name.size() - 3, 3, ".so") == 0)
    about << " and its bitmap folder (" << std::filesystem::path(module_name).stem().string() << ".bitmaps/)";
  about << " beside these files, and run there\n"
        << "  talvor-panel run recording.scenario --gauges . --trace replay.jsonl --trace-values\n";
  std::vector<ZipEntry> entries;
  entries.push_back({"report/about.txt", about.str()});
  // The panel goes in only when it was read without a problem, and the scenario and trace only
  // when they are non-empty; about.txt and the snapshot are always included.
  if (!panel_name.empty() && panel_problem.empty()) entries.push_back({"report/" + panel_name, panel});
  if (!scenario->empty()) entries.push_back({"report/recording.scenario", *scenario});
  if (!trace->empty()) entries.push_back({"report/live-trace.jsonl", *trace});
  entries.push_back({"report/snapshot.png", std::string(png->begin(), png->end())});
  HttpResponse out;
  out.content_type = "application/zip";
  out.body = StoredZip(entries);
  return out;
}

}  // namespace talvor
