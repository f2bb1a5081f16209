// The HTTP server around the previewer: the socket, its threads, Ctrl-C, and
// the errors `serve` exits with.
#include "emulator/serve/serve.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/files/files.h"
#include "emulator/load/module_loader.h"
#include "emulator/load/runner32.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/sounds.h"
#include "emulator/serve/worker.h"

#if defined(TALVOR_HAVE_SERVE)
#include <httplib.h>

#include "emulator/serve/connections.h"

#include <csignal>
#include <iostream>

namespace talvor {
namespace {

// Without a panel argument: the example panel of the source tree the program
// was built from, whatever the working folder; else the working folder's.
std::string DefaultPanel() {
  const std::string local = "examples/panel.cfg";
#ifdef TALVOR_EXAMPLE_PANEL
  std::error_code ec;
  if (std::filesystem::exists(TALVOR_EXAMPLE_PANEL, ec) || !std::filesystem::exists(local, ec)) return TALVOR_EXAMPLE_PANEL;
#endif
  return local;
}

std::atomic<bool> g_interrupted{false};

// What starts the worker: this program, or for a Windows module in a 64-bit
// process the 32-bit build under qemu-i386, which loads it.
std::vector<std::string> WorkerCommand(const std::string& module) {
  if (sizeof(void*) == 4 || !IsWindowsModuleFile(module)) return {WorkerHost::SelfProgram()};
  const Runner32 runner = FindRunner32();
  if (!runner.missing.empty())
    throw std::runtime_error(module + " is a 32-bit Windows module; the 32-bit talvor-panel runs it under qemu-i386" +
                             runner.missing);
  return {runner.qemu, runner.program};
}

}  // namespace

namespace {

int ServeOrThrow(const ServeOptions& options) {
  // Copies of the module that killed previewers (or their workers) left.
  RemoveStaleModuleCopies();
  const std::string panel = options.panel.empty() ? DefaultPanel() : options.panel;
  const PanelConfig config = ReadPanelConfig(panel);
  PanelModules modules = FindPanelModules(config, {options.gauges, options.module});
  const std::string module = modules.module_path.empty() ? Session::DefaultModulePath() : modules.module_path;
  const std::string sound_dir = options.sound_dir.empty() ? Session::DefaultSoundDir() : options.sound_dir;
  std::unique_ptr<PanelHost> session;
  if (options.isolate) {
    // The module in a worker of its own, from a private copy (which a build
    // writing the file cannot disturb) that the worker makes.
    WorkerHost::Options worker;
    worker.command = WorkerCommand(module);
    worker.load = {panel, module, modules, sound_dir, {}};
    worker.deadline = options.hang_after;
    session = std::make_unique<WorkerHost>(std::move(worker));
  } else {
    // Followed, the module runs from a private copy, which a build writing the file cannot disturb.
    session = OpenPanelSession(config, modules, options.watch);
  }
  PanelHost* host = session.get();
  try {
    for (const SoundFileStatus& s : WriteSounds(sound_dir))
      if (!s.problem.empty()) std::cerr << "talvor-panel: warning: " << s.path << " " << s.problem << "; it is left as it is\n";
  } catch (const std::exception& e) {
    // Missing sounds are only missing sounds: the panel still runs.
    std::cerr << "talvor-panel: warning: " << e.what() << "\n";
  }
  session->SetSoundDir(sound_dir);

  PreviewOptions preview;
  preview.sound_dir = sound_dir;
  preview.panel_path = panel;
  preview.module_path = module;
  preview.version = options.version;
  if (options.watch) preview.watch_module = module;
  preview.lookup = {options.gauges, options.module};
  preview.panel_module = modules.module_path;
  preview.watch_panel = options.watch;
  Previewer previewer(std::move(session), preview);

  // Workers take whole requests only (connections.h), so slow or idle
  // clients hold none. Long polls hold a worker each, and at most
  // kMaxWaitingFrames of them wait at once: the rest are the other requests'.
  ConnectionLimits limits;
  limits.max_body = kMaxRequestBody;
  GatedServer server(kServerThreads, limits);
  server.set_payload_max_length(kMaxRequestBody);
  // Headers and body go out in separate writes: without this, Nagle's
  // algorithm holds the body back for the client's delayed ACK (~40 ms).
  server.set_tcp_nodelay(true);
  auto handle = [&previewer](const httplib::Request& req, httplib::Response& res) {
    HttpRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [key, value] : req.params) request.query.emplace(key, value);  // the first of repeated keys
    request.body = req.body;
    for (const auto& [name, value] : req.headers) request.headers.emplace(Lower(name), value);  // the first of repeated names
    HttpResponse response = previewer.Handle(request);
    res.status = response.status;
    res.set_header("Cache-Control", "no-store");
    if (response.retry_after_s > 0) res.set_header("Retry-After", std::to_string(response.retry_after_s));
    res.set_content(std::move(response.body), response.content_type.c_str());
  };
  // No compression: the pictures are PNGs already, and the library's brotli
  // at its default quality takes seconds over a frame, far beyond the
  // previewer's time budget.
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Delete(".*", handle);
  server.Patch(".*", handle);
  // Errors the server itself answers (a body over the limit, say) get JSON too.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const std::string message = res.status == 413 ? "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)"
                                : "HTTP error " + std::to_string(res.status);
    nlohmann::json body = {{"error", message}};
    res.set_content(body.dump(), "application/json");
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host.c_str());
  } else if (!server.bind_to_port(options.host.c_str(), port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "talvor-panel: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }
  server.WidenBacklog();
  previewer.SetAddress(options.host, port);
  const bool ipv6 = options.host.find(':') != std::string::npos;
  std::cout << "http://" << (ipv6 ? "[" + options.host + "]" : options.host) << ":" << port << "/" << std::endl;

  // Ctrl-C and SIGTERM are taken by the watcher alone, never by a handler:
  // under qemu-i386 (the 32-bit build that serves a .gau) a handler's return
  // leaves the threads unable to be joined. Blocked before any thread starts,
  // so that every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  previewer.Start();
  g_interrupted = false;
  std::thread watcher([&server, &previewer, &stop_signals, host] {
    const timespec tick{0, 100 * 1000 * 1000};
    while (!g_interrupted) {
      if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) g_interrupted = true;
    }
    // First the module's process, which may be stuck in a call; then the
    // previewer, which also lets the pages' long polls go: the server waits
    // for its requests to finish before it stops.
    host->Abandon();
    previewer.Stop();
    server.stop();
  });
  server.listen_after_bind();
  g_interrupted = true;
  watcher.join();
  previewer.Stop();
  return 0;
}

}  // namespace

int Serve(const ServeOptions& options) {
  try {
    return ServeOrThrow(options);
  } catch (const PanelError& e) {
    // The panel file is at fault, as `render` says it.
    std::cerr << "talvor-panel: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace talvor
#else
#include <iostream>

namespace talvor {

int Serve(const ServeOptions&) {
  std::cerr << "talvor-panel: serve is not available in this build\n";
  return 1;
}

}  // namespace talvor
#endif
