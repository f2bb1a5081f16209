// The emulated host's life: a module loaded and started, reloaded under the
// same panel, ended; the host's variables, failures and clocks. Instances,
// the update cycle, the mouse and pictures have files of their own.
#include "emulator/panel/session.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulator/files/files.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/session_state.h"
#include "host/records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace talvor {

namespace {

// Gives "." when the executable's path cannot be found. On Windows a result of exactly MAX_PATH
// means truncation; on other systems readlink does not null-terminate, so the string is built from
// exactly n bytes.
std::string ExecutableDir() {
#if defined(_WIN32)
  char buf[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
  return n == 0 || n == MAX_PATH ? "." : DirOf(std::string(buf, n));
#else
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? "." : DirOf(std::string(buf, static_cast<size_t>(n)));
#endif
}

}  // namespace

// Only one session at a time may have a module bound: constructors refuse while this is set, and
// the destructor clears it.
Session::Impl* Session::Impl::active = nullptr;

Session::Session(const std::string& module_path) : Session(module_path, false) {}

Session::Session(const std::string& module_path, bool private_copy) : impl_(std::make_unique<Impl>()) {
  // The check comes before any module is opened, so a refused session loads nothing.
  if (Impl::active != nullptr) {
    throw std::runtime_error("another Session is already driving a module; one at a time");
  }
  Impl& s = *impl_;
  PublishGpsRecord(s.state);  // a module still loaded from an earlier session reads this one's
  s.sound_dir = DefaultSoundDir();
  // The host table gets its size and callbacks before any module can see it.
  s.panels.size = sizeof(HOST_PANELS);
  s.panels.lookup_var = HostLookupVar;
  s.panels.initialize_var_by_name = HostInitializeVarByName;
  s.panels.trigger_key_event = HostTriggerKeyEvent;

  // OpenModule throws before active is set, so a failed open leaves no session marked active.
  OpenedModule m = OpenModule(module_path, private_copy);
  s.module = std::move(m.file);
  s.import_entry = m.import_entry;
  s.linkage = m.linkage;
  s.gauges = std::move(m.gauges);

  // Marked active first, then the table is written into the module, and only then does its init
  // run.
  Impl::active = impl_.get();
  s.import_entry->table = &s.panels;
  if (s.linkage->init != nullptr) s.linkage->init();
}

void Session::ReloadModule(const std::string& module_path) {
  Impl& s = *impl_;
  if (Impl::active != &s) throw std::runtime_error("this session drives no module");
  // A reload always loads from a private copy of the file.
  OpenedModule next = OpenModule(module_path, true);
  // Every instance is made from the new module before the old one is let
  // go, so that a module that cannot show the panel leaves it as it was.
  std::vector<GaugeInstance> fresh;
  // Instances are matched by gauge name; when the module has duplicates, the last header matching
  // wins. Any throw in this loop leaves the old module and instances untouched.
  for (const GaugeInstance& old : s.instances) {
    GAUGEHDR* header = nullptr;
    for (GAUGEHDR* g : next.gauges) {
      if (g->name != nullptr && old.name == g->name) header = g;
    }
    if (header == nullptr) {
      throw std::runtime_error(module_path + " has no gauge '" + old.name + "', which the panel shows");
    }
    GaugeInstance g = s.MakeInstance(*next.file, header, old.name, old.info.x, old.info.y, old.info.width,
                                     old.info.height);
    // The face size must stay the same, since each instance keeps its old placement and drawn
    // size.
    if (g.info.face_width != old.info.face_width || g.info.face_height != old.info.face_height) {
      throw std::runtime_error(module_path + ": the face of '" + old.name + "' is now " +
                               std::to_string(g.info.face_width) + "x" + std::to_string(g.info.face_height) +
                               " pixels, not " + std::to_string(old.info.face_width) + "x" +
                               std::to_string(old.info.face_height) + "; restart to take the new layout");
    }
    // Window, line and parameter are carried over by hand; position and drawn size were already
    // passed to MakeInstance.
    g.info.window = old.info.window;
    g.info.line = old.info.line;
    g.info.parameter = old.info.parameter;
    fresh.push_back(std::move(g));
  }

  // The old module ends as at the session's end. Nothing may point into it
  // once it is unloaded: the mouse's area, the instances' records, the
  // pictures drawn from its bitmaps. (The GPS record it bound is the host's
  // and outlives it.)
  s.mouse = MouseCapture{};
  // Teardown mirrors the destructor: kill services, then deinit, then the table is unbound before
  // the old file is released.
  for (GaugeInstance& g : s.instances) {
    s.Service(g, kServicePreKill);
    s.Service(g, kServicePostKill);
  }
  if (s.linkage->deinit != nullptr) s.linkage->deinit();
  s.import_entry->table = nullptr;
  s.instances.clear();
#if TALVOR_HAVE_RASTER
  s.bitmaps.clear();
  for (WindowState& w : s.windows) w.picture = WindowState::Picture{};
#endif
  s.module = std::move(next.file);  // unloads the old one
  s.import_entry = next.import_entry;
  s.linkage = next.linkage;
  s.gauges = std::move(next.gauges);

  // The new module is bound and initialised before any instance is installed. Each instance then
  // goes through the install and initialize services in that order.
  s.import_entry->table = &s.panels;
  if (s.linkage->init != nullptr) s.linkage->init();
  for (GaugeInstance& g : fresh) {
    s.instances.push_back(std::move(g));
    for (int32_t service : {kServicePreInstall, kServicePostInstall, kServicePreInitialize, kServicePostInitialize}) {
      s.Service(s.instances.back(), service);
    }
  }
}

Session::~Session() {
  Impl& s = *impl_;
  // Only the active session tears down. The null checks cover a module whose linkage or import
  // entry was never set.
  if (Impl::active == &s) {
    for (GaugeInstance& g : s.instances) {
      s.Service(g, kServicePreKill);
      s.Service(g, kServicePostKill);
    }
    if (s.linkage != nullptr && s.linkage->deinit != nullptr) s.linkage->deinit();
    if (s.import_entry != nullptr) s.import_entry->table = nullptr;
    Impl::active = nullptr;
  }
}

std::string Session::DefaultModulePath() {
  // A non-empty TALVOR_MODULE wins over the compile-time default, which in turn wins over a fixed
  // file name beside the executable.
  if (const char* env = std::getenv("TALVOR_MODULE"); env != nullptr && *env != '\0') return env;
#ifdef TALVOR_DEFAULT_MODULE
  return TALVOR_DEFAULT_MODULE;
#else
  return ExecutableDir() + "/jovTalvor.so";
#endif
}

std::string Session::ProgramDir() { return ExecutableDir(); }

std::vector<std::string> Session::GaugeNames() const {
  std::vector<std::string> out;
  // A gauge with no name is listed as "", which keeps indices aligned with Linkage order.
  for (GAUGEHDR* g : impl_->gauges) out.emplace_back(g->name != nullptr ? g->name : "");
  return out;
}

GaugeRecords Session::Records(const std::string& gauge) const { return GaugeRecords::Of(GaugeHeader(gauge), gauge); }

const GAUGEHDR* Session::GaugeHeader(const std::string& name) const {
  GAUGEHDR* g = impl_->FindGauge(name);
  if (g == nullptr) {
    throw std::invalid_argument("no gauge '" + Quoted(name) + "' in the module; it has " + impl_->NameList());
  }
  return g;
}

void Session::Set(uint32_t token, double value) { impl_->state.Set(token, value); }
double Session::Get(uint32_t token) const { return impl_->state.Get(token); }

void Session::SetFailure(uint32_t key, bool on) {
  if (key == 0) throw std::invalid_argument("failure key 0 ends a failure list; it names no failure");
  // Failures are kept as a set: turning one on twice is harmless, and turning off an absent key
  // does nothing.
  if (on) {
    impl_->failures.insert(key);
  } else {
    impl_->failures.erase(key);
  }
}
bool Session::FailureHolds(uint32_t key) const { return impl_->failures.count(key) != 0; }

void Session::SetTime(int hours, int minutes, int seconds, double utc_offset_hours) {
  SetTime(hours, minutes, seconds, utc_offset_hours, 0);
}
void Session::SetTime(int hours, int minutes, int seconds, double utc_offset_hours, int ticks) {
  // 18 updates make a simulated second, so ticks range over 0..17.
  if (ticks < 0 || ticks >= 18) throw std::invalid_argument("ticks past the second out of range: " + std::to_string(ticks));
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
    throw std::invalid_argument("time of day out of range: " + std::to_string(hours) + ":" +
                                std::to_string(minutes) + ":" + std::to_string(seconds));
  }
  // The clock is stored as seconds since midnight; for example, 13:05:09 gives 13*3600 + 5*60 + 9
  // = 47109.
  impl_->state.SetClock(hours * 3600 + minutes * 60 + seconds, utc_offset_hours, ticks);
}
void Session::SetGroundSpeed(double metres_per_second) {
  impl_->state.SetGroundSpeed(metres_per_second);
  // The record is republished after each change, so a module reading it sees the new speed.
  PublishGpsRecord(impl_->state);
}
double Session::GroundSpeed() const { return impl_->state.GroundSpeed(); }
void Session::SetGpsAbsentUntil(uint64_t update) { impl_->state.SetGpsAbsentUntil(update); }
void Session::SetGpsSizeField(uint32_t size) {
  impl_->state.SetGpsSizeField(size);
  PublishGpsRecord(impl_->state);
}

std::string Session::DefaultSoundDir() {
  // A non-empty TALVOR_SOUND_DIR wins; otherwise Sound beside the executable is used.
  if (const char* env = std::getenv("TALVOR_SOUND_DIR"); env != nullptr && *env != '\0') return env;
  return ExecutableDir() + "/Sound";
}
void Session::SetSoundDir(const std::string& dir) { impl_->sound_dir = dir; }
std::string Session::SoundDir() const { return impl_->sound_dir; }

// std::exchange hands over what has accumulated and leaves the list empty, so each event is
// returned once.
std::vector<SentEvent> Session::TakeEvents() { return std::exchange(impl_->events, {}); }
std::vector<PlayedSound> Session::TakeSounds() { return std::exchange(impl_->sounds, {}); }

void Session::SetNight(bool night) { impl_->night = night; }
bool Session::Night() const { return impl_->night; }

}  // namespace talvor
