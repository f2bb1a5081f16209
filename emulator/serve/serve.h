// The live previewer: a simulation thread owns a Session and runs it at 18
// updates a second with the emulator's own flight model; HTTP requests reach
// it through a command queue. Request handling is plain functions of a
// request (Handle), so it can be tested and fuzzed without a socket.
//
// Its files, each answering one question: http (whom requests are taken
// from), routes (which handler answers), frames (what a page polls for),
// publish and publisher (what the simulation thread hands the pages),
// pictures (the picture sets pages ask for), layout (the panel as pages see
// it), controls, pointer, playback, recording, watch (files that changed),
// panel_file (the panel file read again), sim_thread and previewer (life and
// threads), server (the socket), connections (requests
// read whole before a worker takes them).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/flight_model.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"
#include "emulator/script/limits.h"

namespace talvor {

class AircraftVars;
class Address;
class ModuleWatch;
class PanelLayout;
struct PanelFile;
class PanelWatch;
class PictureCache;
class Publisher;
class Recorder;
class SimulationThread;

struct HttpRequest {
  HttpRequest() = default;
  HttpRequest(std::string method_, std::string path_, std::map<std::string, std::string> query_ = {}, std::string body_ = {},
              std::map<std::string, std::string> headers_ = {})
      : method(std::move(method_)),
        path(std::move(path_)),
        query(std::move(query_)),
        body(std::move(body_)),
        headers(std::move(headers_)) {}

  std::string method;                        // "GET", "POST", ...
  std::string path;                          // "/api/frame"
  std::map<std::string, std::string> query;  // decoded query parameters
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case ("origin", "host", "content-type")
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int retry_after_s = 0;  // > 0: a Retry-After header, for a request refused for now
};

// Request bodies beyond this are refused (413) before they are parsed.
inline constexpr size_t kMaxRequestBody = 64 * 1024;

// Frame requests that may wait for news at once, each holding one of the
// server's threads; one more is answered 429 at once. The server has enough
// threads besides for every other request to be answered without a wait.
inline constexpr int kMaxWaitingFrames = 16;
inline constexpr int kServerThreads = 48;

struct PreviewOptions {
  // Where the sound files are served from; "" for the emulator's default.
  std::string sound_dir;
  // Start in the air (3000 ft, 110 kt, matching throttle) rather than as
  // the panel left the variables.
  bool start_airborne = true;
  FlightModel::Settings model;
  // How long a request waits for the simulation thread to take up its
  // command; one not taken up by then is answered 503 and never runs.
  std::chrono::milliseconds command_timeout{5000};
  // For recordings and reports: the panel file and the module the session
  // was loaded from (the panel line of a recording, the report's files),
  // and the emulator's version line.
  std::string panel_path;
  std::string module_path;
  std::string version;
  // The module file to follow ("" for none): when a build replaces it (or,
  // for a shared object, its bitmap folder), the session takes up the new
  // module (Session::ReloadModule) once the files have stayed the same for
  // two polls this far apart.
  std::string watch_module;
  std::chrono::milliseconds watch_interval{250};
  // Reading panel_path again (ReloadPanel): its modules are looked up as
  // they were at the start (`lookup`), and the one that runs stays
  // `panel_module` ("" when none of the panel's runs), as a session runs one
  // module. With `watch_panel`, the file and those it reads (alias= targets,
  // background bitmaps) are followed as the module is.
  PanelLookupOptions lookup;
  std::string panel_module;
  bool watch_panel = false;
  // An editor writes a panel file at once, and a save is looked for on the
  // page at once: polled more often than a module, which a build writes in
  // steps. A few stat calls a poll.
  std::chrono::milliseconds panel_watch_interval{100};
  // What the recorder keeps (recorder.h).
  RecorderLimits record_limits;
};

class Previewer {
 public:
  Previewer(std::unique_ptr<PanelHost> session, PreviewOptions options = {});
  ~Previewer();
  Previewer(const Previewer&) = delete;
  Previewer& operator=(const Previewer&) = delete;

  // Starts the simulation thread: 18 updates a second while not paused.
  // Until then (as in tests) commands run on the calling thread and Tick()
  // advances the panel.
  void Start();
  void Stop();

  // One update: the flight model, the Session's update cycle, the gauges
  // drawn and what changed published for the pages.
  void Tick();

  // Reads the panel file (options' panel_path) again and takes up its
  // layout on the simulation thread, the host's state kept as
  // Session::ReplacePanel keeps it; the pages are told, and lay the panel out
  // anew. Returns "" when taken up, else why not ("file:line: ..." for a
  // file that does not read), the old layout running on. From a request
  // handler (any thread but the simulation's own, whose commands it waits for).
  std::string ReloadPanel();

  // The address the server listens on (a host as given to --host, and the
  // port). From then on a request is answered only if it comes from the
  // previewer's own page: its Origin, or without one its Host, must name
  // this address (or, for a loopback or any-address host, the loopback names;
  // for an any-address host, any IP address) with this port; else 403. Set
  // before the server starts; without it (as in tests) any origin goes.
  void SetAddress(const std::string& host, int port);

  // Answers one request. Never throws; a bad request gets a 4xx with a JSON
  // {"error": "..."} body and changes nothing. Commands (POST) must carry
  // Content-Type: application/json (415 otherwise), so that a plain form on
  // another site cannot send one.
  HttpResponse Handle(const HttpRequest& request);

  struct Stats {
    uint64_t updates = 0;
    double updates_per_second = 0;  // over the last second of real time
    double mean_tick_ms = 0;        // update + draw + publish, averaged
    int waiting_frames = 0;         // frame requests waiting for news now
  };
  Stats GetStats() const;

 private:
  // A side-panel control (controls.h); the table reaches the session and the
  // aircraft through the previewer.
  struct Control;
  static const std::vector<Control>& Controls();

  // Runs `fn` with the Session on the simulation thread (or inline before
  // Start and after Stop), waiting for it; false when the simulation thread
  // did not take it up within the command timeout, in which case it never runs.
  bool Execute(const std::function<void()>& fn);
  // One turn of the simulation thread: the update when one is due, and a
  // poll of the watched module.
  void Turn(std::chrono::steady_clock::time_point now, bool update_due);
  // One update of the previewer's aircraft and the module, then publishing;
  // on the simulation thread, or before it starts.
  void StepOneUpdate();
  void Publish(bool tick, double tick_ms = 0);
  nlohmann::json ModelState() const;
  // The panel's description for /api/panel, built once.
  nlohmann::json DescribePanel() const;
  // Takes up the rebuilt module (simulation side).
  void ReloadModule();
  // Reads the panel file again and takes it up (simulation side); the edit
  // route's copy of the file is read again with it.
  std::string TakeUpPanel();
  // ReloadPanel on the simulation side: the watch need not take up the
  // files as they are now again.
  std::string ReloadPanelHere();
  // The files a panel read (`read`: the panel file and those alias= led
  // through) with its windows' bitmaps, as the watch follows them.
  std::vector<std::string> PanelFiles(std::vector<std::string> read) const;
  // The panel file's news for the pages: path, followed or not, reloads.
  nlohmann::json PanelFileNews() const;
  // The layout as request handlers read it, which a panel reload replaces.
  std::shared_ptr<PanelLayout> Layout() const;

  HttpResponse GetPanel();
  HttpResponse GetFrame(const HttpRequest& r);
  HttpResponse PostMouse(const HttpRequest& r);
  HttpResponse GetTooltip(const HttpRequest& r);
  HttpResponse PostControl(const HttpRequest& r);
  HttpResponse PostFailure(const HttpRequest& r);
  HttpResponse PostFlag(const HttpRequest& r, const std::string& which);
  HttpResponse PostStep(const HttpRequest& r);
  HttpResponse PostView(const HttpRequest& r);
  HttpResponse GetSound(const HttpRequest& r);
  HttpResponse GetStatsResponse();

  // Recording (see recorder.h): the hooks where commands are applied and
  // updates pass, and the requests of the page's Record and Save report.
  void RecordSetup(bool airborne);
  // The gauges made afresh: recordings take up the host's state here.
  void RecordRestart(const std::string& module_path, const std::string& why);
  void RecordSent(const std::vector<SentEvent>& events, const std::vector<PlayedSound>& sounds, bool tick);
  void RecordControl(const std::string& key, bool ground_speed, const std::function<void()>& apply);
  HttpResponse PostRecord(const HttpRequest& r);
  HttpResponse GetRecording(const HttpRequest& r);
  HttpResponse GetReport();
  // The module file as it is taken up (at the start, and before a reload,
  // kept only once the reload succeeds): the report names the module
  // running, whatever a build that did not load left at that path since.
  struct ModuleFacts {
    std::string path, sha256, problem;
    size_t size = 0;
  };
  static ModuleFacts ReadModuleFacts(const std::string& path);
  ModuleFacts running_module_;  // simulation side

  // Editing the panel file's layout from the page (layout_edit.cpp): the
  // file's gauge lines as the page edits them, and saving the edit.
  HttpResponse GetLayout();
  HttpResponse PostLayout(const HttpRequest& r);

  // The host and the aircraft flown in it: simulation side (touched with
  // the simulation thread's session lock held only).
  std::unique_ptr<PanelHost> session_;
  PreviewOptions options_;
  FlightModel model_;
  std::unique_ptr<AircraftVars> vars_;
  // How the panel runs and is shown (simulation side).
  struct RunState {
    bool paused = false;
    bool night = false;
    double scale = 1.0;    // for frame requests that name no scale
    int mouse_gauge = -1;  // instance holding the button, -1 for none
    int mouse_x = 0, mouse_y = 0;  // where it is, in that gauge's face pixels
    uint64_t recording_from = 0;  // the update the recording on now began at
    std::string fault;     // the module's crash or hang, as last reported
  };
  RunState run_;

  // The parts, each owning its data; see their headers.
  // layout.h: the instances and their records. Replaced (under the lock)
  // by the simulation side alone, which alone reads the records.
  std::shared_ptr<PanelLayout> layout_;
  mutable std::mutex layout_mutex_;
  std::unique_ptr<Address> address_;        // http.h: whom requests are taken from
  std::unique_ptr<Publisher> pub_;          // publisher.h: what the pages read
  std::unique_ptr<PictureCache> drawn_;     // pictures.h: what was drawn (simulation side)
  std::unique_ptr<Recorder> recorder_;      // recorder.h (simulation side)
  std::unique_ptr<ModuleWatch> watch_;      // watch.h: null when no module is followed
  std::unique_ptr<PanelFile> panel_file_;   // layout_edit.h: the file as last taken up (simulation side)
  std::unique_ptr<PanelWatch> panel_watch_;  // watch.h: null when the panel file is not followed
  int panel_reloads_ = 0;
  std::unique_ptr<SimulationThread> thread_;  // sim_thread.h: last, so it goes first
};

struct ServeOptions {
  std::string panel;             // panel configuration file; "" for the source tree's examples/panel.cfg
  std::string module;            // "" for the panel's, looked up as render does
  std::string gauges;            // the simulator's Gauges folder; "" for the default module's
  std::string host = "127.0.0.1";
  int port = 8018;               // 0: any free port
  std::string sound_dir;         // "" for the emulator's default
  std::string version;           // the emulator's version line, for reports
  bool watch = true;             // follow a rebuilt module and the edited panel file (see PreviewOptions)
  // The module runs in a worker process (worker.h), whose call not answered
  // within hang_after is a hang; without, in this process.
  bool isolate = true;
  std::chrono::milliseconds hang_after{2000};
};

// Loads the panel, starts the previewer and serves it until the process is
// interrupted (SIGINT, SIGTERM). Prints "http://HOST:PORT/" once listening.
// Returns the process exit code (errors are reported on stderr).
int Serve(const ServeOptions& options);

}  // namespace talvor
