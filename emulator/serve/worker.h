// The module in a process of its own: `serve` keeps the page, the recorder and
// the drawing, and a worker (`talvor-panel worker`, not in the usage text)
// loads the module and the panel and runs the host's update cycle. Its crash
// or its hang is then the worker's end, not the previewer's: the link says
// which call into the module it was in, and a new worker carries on.
//
// The link: length-prefixed JSON messages (4 bytes little-endian, then the
// text) on a pipe each way, the worker's fd 0 and a duplicate of its fd 1
// (fd 1 itself then writes to stderr, so that nothing the module prints
// reaches the protocol); and a shared page (fd 3) where the worker notes the
// call it is about to make into the module.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/panel/panel_lookup.h"
#include "emulator/panel/session.h"

namespace talvor {

// What a worker loads.
struct WorkerLoad {
  std::string panel;   // the panel file ("" for `gauges` alone)
  std::string module;  // the module that runs
  PanelModules modules;  // the panel's modules as the front looked them up
  std::string sound_dir;
  std::vector<std::string> gauges;  // without a panel: these, side by side
};

// The worker's side: answers requests on `in`/`out` until `in` ends, noting
// each call into the module in the page at `note_fd`. Returns the exit code.
int RunWorker(int in, int out, int note_fd);

// The front's side: a PanelHost whose module runs in a worker.
class WorkerHost : public PanelHost {
 public:
  struct Options {
    // The program and the arguments before "worker": this program, or
    // qemu-i386 and the 32-bit build for a Windows module.
    std::vector<std::string> command;
    WorkerLoad load;
    // A call into the worker not answered within this is a hang.
    std::chrono::milliseconds deadline{2000};
  };
  // Starts a worker and loads the module and the panel; throws
  // std::runtime_error (the worker's own message, or how it ended).
  explicit WorkerHost(Options options);
  ~WorkerHost() override;

  // This program, to start as a worker.
  static std::string SelfProgram();

  std::string ModuleFault() const override;
  void Abandon() override;
  // The worker's process id (0 when none runs), for tests.
  int WorkerPid() const;

  std::vector<std::string> GaugeNames() const override { return names_; }
  GaugeSize DefaultSize(const std::string& name) const override;
  GaugeRecords Records(const std::string& gauge) const override;
  int Instance(const std::string& gauge) const override;
  int InstanceCount() const override { return static_cast<int>(infos_.size()); }
  InstanceInfo Info(int instance) const override;
  PanelWindow Window() const override { return WindowAt(main_window_); }
  int WindowCount() const override { return static_cast<int>(windows_.size()); }
  PanelWindow WindowAt(int window) const override;
  int MainWindow() const override { return main_window_; }
  std::vector<PlaceholderInfo> Placeholders() const override { return placeholders_; }
  std::vector<std::string> PanelWarnings() const override { return warnings_; }
  void ReloadModule(const std::string& module_path) override;
  void ReplacePanel(const PanelConfig& config, const PanelModules& modules) override;

  void Set(uint32_t token, double value) override;
  double Get(uint32_t token) const override;
  void SetFailure(uint32_t key, bool on) override;
  bool FailureHolds(uint32_t key) const override;
  void SetTime(int hours, int minutes, int seconds, double utc_offset_hours = 0.0) override;
  void SetGroundSpeed(double metres_per_second) override;
  double GroundSpeed() const override { return ground_speed_; }
  void SetSoundDir(const std::string& dir) override;
  std::string SoundDir() const override { return sound_dir_; }
  void SetNight(bool night) override;
  bool Night() const override { return night_; }

  void Run(int n = 1) override;
  uint64_t UpdateCount() const override { return updates_; }
  ElementState Element(int instance, int index) const override;
  int ElementCount(int instance) const override;
  std::vector<SentEvent> TakeEvents() override;
  std::vector<PlayedSound> TakeSounds() override;

  std::string TooltipAt(int instance, int x, int y) override;
  int CursorAt(int instance, int x, int y) const override;
  void MouseDown(int instance, int x, int y, int repeat_after = 0) override;
  void MouseMove(int x, int y) override;
  void MouseUp() override;
  bool MouseIsDown() const override { return mouse_down_; }

  Raster RenderPanel(double scale = 1.0) override;
  Raster RenderInstance(int instance, double scale = 1.0) override;

  struct Link;

 private:
  // Sends a request and waits for its answer (its "state" taken up). On a
  // crash or hang the worker is gone, the fault noted, and null returned;
  // an error the worker answered is thrown as std::runtime_error.
  // `start_up` is added to the deadline for a worker's first request.
  std::unique_ptr<nlohmann::json> Call(const nlohmann::json& request,
                                       std::chrono::milliseconds start_up = std::chrono::milliseconds(0)) const;
  void Start();
  void TakeState(const nlohmann::json& state) const;
  void TakeDescription(const nlohmann::json& d);
  nlohmann::json StateToRestore() const;
  const Raster* Bitmap(uint32_t id);

  Options options_;
  std::unique_ptr<Link> link_;
  mutable std::string fault_;
  // The panel and the module, as the worker described them.
  std::vector<std::string> names_;
  std::map<std::string, GaugeSize> sizes_;
  std::map<std::string, GaugeRecords> records_;
  std::vector<InstanceInfo> infos_;
  std::vector<PanelWindow> windows_;
  int main_window_ = 0;
  std::vector<PlaceholderInfo> placeholders_;
  std::vector<std::string> warnings_;
  // The host's state after the worker's latest answer.
  mutable std::map<uint32_t, double> vars_;
  mutable std::vector<uint32_t> failures_;
  mutable std::vector<std::vector<ElementState>> elements_;
  mutable std::vector<SentEvent> events_;
  mutable std::vector<PlayedSound> sounds_;
  mutable uint64_t updates_ = 0;
  mutable double ground_speed_ = 0;
  mutable bool mouse_down_ = false;
  bool night_ = false;
  std::string sound_dir_;
  // Decoded once per module: the worker reads them, the front draws.
  std::map<uint32_t, std::shared_ptr<const Raster>> bitmaps_;
};

}  // namespace talvor
