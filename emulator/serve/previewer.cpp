// The previewer's life: its parts set up once, the simulation thread started
// and stopped, and one update of the aircraft and the module.
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/panel/panel_config.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/http.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/layout_edit.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/sim_thread.h"
#include "emulator/serve/watch.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

std::string RandomId() {
  std::random_device rd;
  std::ostringstream s;
  s << std::hex << rd() << rd();
  return s.str();
}

}  // namespace

Previewer::Previewer(std::unique_ptr<PanelHost> session, PreviewOptions options)
    : session_(std::move(session)), options_(std::move(options)), model_(options_.model) {
  if (!session_) throw std::invalid_argument("the previewer needs a session");
  vars_ = std::make_unique<AircraftVars>(*session_);
  if (!options_.sound_dir.empty()) session_->SetSoundDir(options_.sound_dir);
  if (options_.start_airborne) {
    // Cruise: the throttle for about 110 kt, and the speed it settles at.
    const double throttle = std::round(16383 * 110 / model_.settings().max_airspeed_kt);
    session_->Set(VarAltitudeMeters, AltitudeMetresForFeet(3000));
    session_->Set(VarThrottleLever, throttle);
    session_->Set(VarAirspeed, model_.settings().max_airspeed_kt * throttle / 16383);
  }
  model_.set_ground_speed_kt(*vars_, session_->Get(VarAirspeed));
  running_module_ = ReadModuleFacts(options_.module_path);

  // The panel as the pages see it, until the panel file is read again.
  layout_ = std::make_shared<PanelLayout>(*session_, PreviewNames(options_.module_path));
  address_ = std::make_unique<Address>();
  pub_ = std::make_unique<Publisher>(RandomId());
  pub_->SetPanel(DescribePanel(), layout_->size());
  panel_file_ = ReadPanelFile(options_.panel_path);
  drawn_ = std::make_unique<PictureCache>();
  if (!options_.watch_module.empty()) {
    watch_ = std::make_unique<ModuleWatch>(options_.watch_module, options_.watch_interval);
    pub_->SetModule({{"watching", options_.watch_module}, {"reloads", 0}});
  }
  if (!options_.panel_path.empty()) {
    if (options_.watch_panel) {
      std::vector<std::string> read{options_.panel_path};
      try {
        read = ReadPanelConfig(options_.panel_path).aliases;
      } catch (const std::exception&) {
        // Gone or broken since the session read it: its next state is news.
      }
      panel_watch_ = std::make_unique<PanelWatch>(PanelFiles(read), options_.panel_watch_interval);
    }
    pub_->SetPanelFile(PanelFileNews());
  }
  thread_ = std::make_unique<SimulationThread>(options_.command_timeout, [this] { Publish(false); });

  RecordSetup(options_.start_airborne);

  // One update so the first picture shows what the gauges show.
  StepOneUpdate();
}

Previewer::~Previewer() { Stop(); }

void Previewer::Start() {
  thread_->Start(kUpdateHz, [this](std::chrono::steady_clock::time_point now, bool update_due) { Turn(now, update_due); });
}

void Previewer::Stop() {
  // First the pages' waiting requests go; then the thread, and whatever was
  // queued for it.
  pub_->Stop();
  thread_->Stop();
}

bool Previewer::Execute(const std::function<void()>& fn) { return thread_->Execute(fn); }

void Previewer::Turn(std::chrono::steady_clock::time_point now, bool update_due) {
  if (update_due && !run_.paused) StepOneUpdate();
  if (watch_ && watch_->Poll(now)) ReloadModule();
  if (panel_watch_ && panel_watch_->Poll(now)) TakeUpPanel();
}

std::shared_ptr<PanelLayout> Previewer::Layout() const {
  std::lock_guard<std::mutex> lock(layout_mutex_);
  return layout_;
}

void Previewer::Tick() {
  Execute([this] { StepOneUpdate(); });
}

void Previewer::StepOneUpdate() {
  const auto t0 = std::chrono::steady_clock::now();
  FlyOneUpdate(model_, *vars_, *session_);
  session_->Run(1);
  if (recorder_) recorder_->Update();
  Publish(true, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

}  // namespace talvor
