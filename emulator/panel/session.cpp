// The emulated host: loads a module, keeps its instances, runs the update
// cycle (each element: update, then failures, frame and angle) and dispatches
// the mouse, in the order a panel host does.
#include "emulator/panel/session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

#include "emulator/panel/elements.h"
#include "emulator/files/files.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/mouse.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/session_impl.h"
#include "host/records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace talvor {

namespace {

constexpr size_t kMaxGauges = 1024;
constexpr size_t kMaxImportEntries = 256;
constexpr size_t kMaxTooltipArgs = 99;
// Extents, scaling and hit tests add and multiply panel coordinates in int:
// keeping them within 2^24 keeps every such sum defined.
constexpr int kMaxPanelPixels = 1 << 24;

// Width and height from a bitmap's info header, without decoding it.
bool BitmapSize(const BitmapBytes& bmp, int* w, int* h) {
  const size_t at = bmp.has_file_header ? 14 : 0;
  const std::vector<uint8_t>& d = bmp.data;
  if (d.size() < at + 12) return false;
  auto u32 = [&](size_t i) {
    return static_cast<uint32_t>(d[i]) | static_cast<uint32_t>(d[i + 1]) << 8 |
           static_cast<uint32_t>(d[i + 2]) << 16 | static_cast<uint32_t>(d[i + 3]) << 24;
  };
  const uint32_t header = u32(at);
  if (header == 12) {  // BITMAPCOREHEADER: 16-bit sizes
    *w = d[at + 4] | d[at + 5] << 8;
    *h = d[at + 6] | d[at + 7] << 8;
    return *w > 0 && *h > 0;
  }
  if (header < 40 || d.size() < at + 16) return false;
  const int32_t width = static_cast<int32_t>(u32(at + 4));
  const int32_t height = static_cast<int32_t>(u32(at + 8));
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  *w = width;
  *h = height < 0 ? -height : height;
  return true;
}

std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file;
}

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

Session::Impl* Session::Impl::active = nullptr;

// ---------------------------------------------------------------------------

namespace {

// A module file opened and checked as a gauge module, not yet initialized.
struct OpenedModule {
  std::unique_ptr<ModuleFile> file;
  IMPORT_ENTRY* import_entry = nullptr;
  GAUGE_LINKAGE* linkage = nullptr;
  std::vector<GAUGEHDR*> gauges;
};

OpenedModule OpenModule(const std::string& module_path, bool private_copy) {
  OpenedModule m;
  m.file = std::make_unique<ModuleFile>(module_path, private_copy);
  auto* imports = static_cast<IMPORT_ENTRY*>(m.file->Symbol("ImportTable"));
  auto* linkage = static_cast<GAUGE_LINKAGE*>(m.file->Symbol("Linkage"));
  if (imports == nullptr || linkage == nullptr) {
    throw std::runtime_error("not a gauge module: " + module_path + " exports no " +
                             (imports == nullptr ? "ImportTable" : "Linkage"));
  }
  for (size_t i = 0; i < kMaxImportEntries && imports[i].id != 0; ++i) {
    if (imports[i].id == kImportHostPanelsId) {
      m.import_entry = &imports[i];
      break;
    }
  }
  if (m.import_entry == nullptr) {
    throw std::runtime_error("not a gauge module: " + module_path + ": ImportTable has no entry " +
                             Hex(kImportHostPanelsId));
  }
  if (linkage->module_id != kLinkageModuleId || linkage->version != kLinkageVersion) {
    throw std::runtime_error("not a gauge module: " + module_path + ": Linkage has module id " +
                             Hex(linkage->module_id) + " and version " + Hex(linkage->version) + " (expected " +
                             Hex(kLinkageModuleId) + " and " + Hex(kLinkageVersion) + ")");
  }
  for (GAUGEHDR* g = LinkageGauge(linkage, 0); g != nullptr; g = LinkageGauge(linkage, m.gauges.size())) {
    if (m.gauges.size() == kMaxGauges - 1) {
      throw std::runtime_error("not a gauge module: " + module_path + ": Linkage's gauge table has no end");
    }
    m.gauges.push_back(g);
  }
  m.linkage = linkage;
  return m;
}

}  // namespace

Session::Session(const std::string& module_path) : Session(module_path, false) {}

Session::Session(const std::string& module_path, bool private_copy) : impl_(std::make_unique<Impl>()) {
  if (Impl::active != nullptr) {
    throw std::runtime_error("another Session is already driving a module; one at a time");
  }
  Impl& s = *impl_;
  PublishGpsRecord(s.state);  // a module still loaded from an earlier session reads this one's
  s.sound_dir = DefaultSoundDir();
  s.panels.size = sizeof(HOST_PANELS);
  s.panels.lookup_var = HostLookupVar;
  s.panels.initialize_var_by_name = HostInitializeVarByName;
  s.panels.trigger_key_event = HostTriggerKeyEvent;

  OpenedModule m = OpenModule(module_path, private_copy);
  s.module = std::move(m.file);
  s.import_entry = m.import_entry;
  s.linkage = m.linkage;
  s.gauges = std::move(m.gauges);

  Impl::active = impl_.get();
  s.import_entry->table = &s.panels;
  if (s.linkage->init != nullptr) s.linkage->init();
}

void Session::ReloadModule(const std::string& module_path) {
  Impl& s = *impl_;
  if (Impl::active != &s) throw std::runtime_error("this session drives no module");
  OpenedModule next = OpenModule(module_path, true);
  // Every instance is made from the new module before the old one is let
  // go, so that a module that cannot show the panel leaves it as it was.
  std::vector<GaugeInstance> fresh;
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
    if (g.info.face_width != old.info.face_width || g.info.face_height != old.info.face_height) {
      throw std::runtime_error(module_path + ": the face of '" + old.name + "' is now " +
                               std::to_string(g.info.face_width) + "x" + std::to_string(g.info.face_height) +
                               " pixels, not " + std::to_string(old.info.face_width) + "x" +
                               std::to_string(old.info.face_height) + "; restart to take the new layout");
    }
    fresh.push_back(std::move(g));
  }

  // The old module ends as at the session's end. Nothing may point into it
  // once it is unloaded: the mouse's area, the instances' records, the
  // pictures drawn from its bitmaps. (The GPS record it bound is the host's
  // and outlives it.)
  s.mouse = MouseCapture{};
  for (GaugeInstance& g : s.instances) {
    s.Service(g, kServicePreKill);
    s.Service(g, kServicePostKill);
  }
  if (s.linkage->deinit != nullptr) s.linkage->deinit();
  s.import_entry->table = nullptr;
  s.instances.clear();
#if TALVOR_HAVE_RASTER
  s.bitmaps.clear();
  s.panel_picture = Impl::PanelPicture{};
#endif
  s.module = std::move(next.file);  // unloads the old one
  s.import_entry = next.import_entry;
  s.linkage = next.linkage;
  s.gauges = std::move(next.gauges);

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
  if (const char* env = std::getenv("TALVOR_MODULE"); env != nullptr && *env != '\0') return env;
#ifdef TALVOR_DEFAULT_MODULE
  return TALVOR_DEFAULT_MODULE;
#else
  return ExecutableDir() + "/jovTalvor.so";
#endif
}

std::vector<std::string> Session::GaugeNames() const {
  std::vector<std::string> out;
  for (GAUGEHDR* g : impl_->gauges) out.emplace_back(g->name != nullptr ? g->name : "");
  return out;
}

const GAUGEHDR* Session::GaugeHeader(const std::string& name) const {
  GAUGEHDR* g = impl_->FindGauge(name);
  if (g == nullptr) {
    throw std::invalid_argument("no gauge '" + Quoted(name) + "' in the module; it has " + impl_->NameList());
  }
  return g;
}

int Session::AddGauge(const std::string& name, int x, int y, int w, int h) {
  Impl& s = *impl_;
  GAUGEHDR* header = s.FindGauge(name);
  if (header == nullptr) {
    throw std::invalid_argument("no gauge '" + Quoted(name) + "' in the module; it has " + s.NameList());
  }
  if (w < 0 || h < 0) throw std::invalid_argument("gauge '" + Quoted(name) + "': negative size");
  const auto beyond = [](int v) { return v < -kMaxPanelPixels || v > kMaxPanelPixels; };
  if (beyond(x) || beyond(y)) {
    throw std::invalid_argument("gauge '" + name + "' at (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): panel positions are limited to " + std::to_string(kMaxPanelPixels) + " pixels");
  }
  s.instances.push_back(s.MakeInstance(*s.module, header, name, x, y, w, h));
  GaugeInstance& added = s.instances.back();
  for (int32_t service : {kServicePreInstall, kServicePostInstall, kServicePreInitialize, kServicePostInitialize}) {
    s.Service(added, service);
  }
  return static_cast<int>(s.instances.size()) - 1;
}

GaugeInstance Session::Impl::MakeInstance(const ModuleFile& module, GAUGEHDR* header, const std::string& name, int x,
                                          int y, int w, int h) {
  GaugeInstance g;
  g.header = header;
  g.name = name;
  g.order = DrawingOrder(header->elements != nullptr ? *header->elements : nullptr, name);

  // Every bitmap the elements name must be shipped, the root's first: its
  // size is the gauge's face.
  for (ELEMENT_HEADER* e : g.order) {
    if (e->kind == kElementString) continue;
    uint32_t frames = 1;
    if (e->kind == kElementIcon) frames = std::min<uint32_t>(reinterpret_cast<ELEMENT_ICON*>(e)->frame_count, 4096);
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t id = e->bitmap_id + f;
      if (!module.HasBitmap(id)) {
        throw std::runtime_error("gauge '" + name + "' names bitmap " + Hex(id) + ", which is not shipped in " +
                                 module.BitmapSource());
      }
    }
  }
  ELEMENT_HEADER* root = g.order.front();
  if (root->kind == kElementString) throw std::runtime_error("gauge '" + name + "': its root has no bitmap");
  const BitmapBytes face = module.ReadBitmap(root->bitmap_id);
  if (!BitmapSize(face, &g.info.face_width, &g.info.face_height)) {
    throw std::runtime_error("bitmap " + Hex(root->bitmap_id) + " (the face of '" + name + "', " +
                             BitmapHexName(root->bitmap_id) + ".bmp in " + module.BitmapSource() +
                             ") does not decode: no valid bitmap header");
  }
  g.info.gauge = name;
  g.info.x = x;
  g.info.y = y;
  g.info.width = w > 0 ? w : static_cast<int>(header->width_mm);
  if (g.info.width <= 0) g.info.width = g.info.face_width;
  g.info.height = h > 0 ? h
                        : std::max(1, static_cast<int>(std::lround(std::min<double>(
                                          static_cast<double>(g.info.width) * g.info.face_height / g.info.face_width,
                                          kMaxPanelPixels))));
  // No picture is drawn larger than this a side: a gauge that could never be
  // drawn is refused here, where its panel line is still known.
  constexpr int kMaxGaugePixels = 16384;
  if (g.info.width > kMaxGaugePixels || g.info.height > kMaxGaugePixels) {
    throw std::invalid_argument("gauge '" + name + "' sized " + std::to_string(g.info.width) + "x" +
                                std::to_string(g.info.height) + ": a gauge is drawn at most " +
                                std::to_string(kMaxGaugePixels) + " pixels a side");
  }
  g.states.resize(g.order.size());
  for (size_t i = 0; i < g.order.size(); ++i) {
    g.states[i].kind = g.order[i]->kind;
    g.states[i].bitmap_id = g.order[i]->bitmap_id;
  }

  return g;
}

void Session::LoadPanel(const std::string& panel_path) {
  const PanelConfig config = ReadPanelConfig(panel_path);
  for (const std::string& w : config.warnings) std::cerr << "talvor-panel: warning: " << w << "\n";
  const PanelWindowConfig& main = config.MainWindow();
  const std::string loaded = Lower(FileStem(impl_->module->path()));
  for (const PanelGauge& pg : main.gauges) {
    if (Lower(pg.module) != loaded) {
      throw PanelError(panel_path + ":" + std::to_string(pg.line) + ": gauge of module '" + pg.module +
                       "', but this session loaded " + impl_->module->path());
    }
  }
  for (const PanelGauge& pg : main.gauges) {
    try {
      AddGauge(pg.gauge, pg.x, pg.y, pg.width, pg.height);
    } catch (const std::invalid_argument& e) {
      throw PanelError(panel_path + ":" + std::to_string(pg.line) + ": " + e.what());
    } catch (const std::runtime_error& e) {
      // The module or its bitmaps are at fault, not the panel file: a
      // runtime error still, named with the line that placed the gauge.
      throw std::runtime_error(panel_path + ":" + std::to_string(pg.line) + ": " + e.what());
    }
  }
  impl_->window.title = main.title;
  impl_->window.width = main.width;
  impl_->window.height = main.height;
  impl_->window.background_rgb = main.background_rgb;
  impl_->window_from_panel = true;
}

int Session::Instance(const std::string& gauge) const {
  for (size_t i = 0; i < impl_->instances.size(); ++i) {
    if (impl_->instances[i].name == gauge) return static_cast<int>(i);
  }
  std::string have;
  for (const GaugeInstance& g : impl_->instances) have += (have.empty() ? "'" : ", '") + g.name + "'";
  throw std::invalid_argument("no instance of gauge '" + gauge + "' on the panel" +
                              (have.empty() ? std::string(" (it is empty)") : "; it has " + have));
}

int Session::InstanceCount() const { return static_cast<int>(impl_->instances.size()); }
InstanceInfo Session::Info(int instance) const { return impl_->At(instance).info; }

PanelWindow Session::Window() const {
  PanelWindow w = impl_->window;
  if (w.width <= 0 || w.height <= 0) {
    int right = 0, bottom = 0;
    for (const GaugeInstance& g : impl_->instances) {
      right = std::max(right, g.info.x + g.info.width);
      bottom = std::max(bottom, g.info.y + g.info.height);
    }
    if (w.width <= 0) w.width = std::max(1, right);
    if (w.height <= 0) w.height = std::max(1, bottom);
  }
  return w;
}

void Session::Set(uint32_t token, double value) { impl_->state.Set(token, value); }
double Session::Get(uint32_t token) const { return impl_->state.Get(token); }

void Session::SetFailure(uint32_t key, bool on) {
  if (key == 0) throw std::invalid_argument("failure key 0 ends a failure list; it names no failure");
  if (on) {
    impl_->failures.insert(key);
  } else {
    impl_->failures.erase(key);
  }
}
bool Session::FailureHolds(uint32_t key) const { return impl_->failures.count(key) != 0; }

void Session::SetTime(int hours, int minutes, int seconds, double utc_offset_hours) {
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
    throw std::invalid_argument("time of day out of range: " + std::to_string(hours) + ":" +
                                std::to_string(minutes) + ":" + std::to_string(seconds));
  }
  impl_->state.SetClock(hours * 3600 + minutes * 60 + seconds, utc_offset_hours);
}
void Session::SetGroundSpeed(double metres_per_second) {
  impl_->state.SetGroundSpeed(metres_per_second);
  PublishGpsRecord(impl_->state);
}
double Session::GroundSpeed() const { return impl_->state.GroundSpeed(); }
void Session::SetGpsAbsentUntil(uint64_t update) { impl_->state.SetGpsAbsentUntil(update); }
void Session::SetGpsSizeField(uint32_t size) {
  impl_->state.SetGpsSizeField(size);
  PublishGpsRecord(impl_->state);
}

std::string Session::DefaultSoundDir() {
  if (const char* env = std::getenv("TALVOR_SOUND_DIR"); env != nullptr && *env != '\0') return env;
  return ExecutableDir() + "/Sound";
}
void Session::SetSoundDir(const std::string& dir) { impl_->sound_dir = dir; }
std::string Session::SoundDir() const { return impl_->sound_dir; }

void Session::Run(int n) {
  if (n < 0) throw std::invalid_argument("Run: negative number of updates");
  for (int i = 0; i < n; ++i) impl_->RunOne();
}
uint64_t Session::UpdateCount() const { return impl_->updates; }

ElementState Session::Element(int instance, int index) const {
  const GaugeInstance& g = impl_->At(instance);
  if (index < 1 || static_cast<size_t>(index) > g.states.size()) {
    throw std::out_of_range("gauge '" + g.name + "' has elements 1.." + std::to_string(g.states.size()) +
                            ", not " + std::to_string(index));
  }
  return g.states[static_cast<size_t>(index) - 1];
}
ElementState Session::Element(const std::string& gauge, int index) const { return Element(Instance(gauge), index); }
int Session::ElementCount(int instance) const { return static_cast<int>(impl_->At(instance).states.size()); }
int Session::ElementCount(const std::string& gauge) const { return ElementCount(Instance(gauge)); }

void Session::MouseDown(int instance, int x, int y, int repeat_after) { impl_->MouseDown(instance, x, y, repeat_after); }
void Session::MouseMove(int x, int y) { impl_->MouseMove(x, y); }
void Session::MouseUp() { impl_->MouseUp(); }
bool Session::MouseIsDown() const { return impl_->mouse.down; }

void Session::Click(const std::string& gauge, int x, int y) {
  MouseDown(Instance(gauge), x, y);
  MouseUp();
}

void Session::Hold(const std::string& gauge, int x, int y, int n) {
  if (n < 0) throw std::invalid_argument("Hold: negative number of updates");
  MouseDown(Instance(gauge), x, y);
  Run(n);
  MouseUp();
}

void Session::Drag(const std::string& gauge, int x1, int y1, int x2, int y2, int steps) {
  if (steps < 0) throw std::invalid_argument("Drag: negative number of steps");
  MouseDown(Instance(gauge), x1, y1);
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    // In double: x2 - x1 overflows int for points at opposite ends of its range.
    const auto along = [t](int a, int b) { return static_cast<int>(std::lround(a + (static_cast<double>(b) - a) * t)); };
    MouseMove(along(x1, x2), along(y1, y2));
  }
  MouseUp();
}

std::string Session::TooltipAt(int instance, int x, int y) {
  Impl& s = *impl_;
  GaugeInstance& g = s.At(instance);
  const RestTarget target = FindRestTarget(s.MouseListOf(g), x, y);
  if (target.tooltip == nullptr) return target.help_id != 0 ? HelpText(target.help_id) : "";
  const char* text = target.tooltip->function.tooltip;
  std::vector<double> numbers;
  auto* args = static_cast<MOUSE_ARG*>(target.tooltip->data);
  for (size_t i = 0; args != nullptr && i < kMaxTooltipArgs; ++i) {
    MOUSE_ARG& arg = args[i];
    if (arg.source.id == 0 && arg.callback == nullptr) break;
    double number = 0.0;
    if (arg.source.id != 0) {
      HostLookupVar(&arg.source);
      number = arg.source.value;
    }
    if (arg.callback != nullptr) number = arg.callback(number, arg.source.id, text, &arg.source, g.header);
    numbers.push_back(number);
  }
  return FormatTooltip(text, numbers);
}
std::string Session::TooltipAt(const std::string& gauge, int x, int y) { return TooltipAt(Instance(gauge), x, y); }

int Session::CursorAt(int instance, int x, int y) const {
  const GaugeInstance& g = impl_->At(instance);
  const MouseList list = impl_->MouseListOf(g);
  const MouseNode* hit = FindChild(list, x, y, 0);
  return hit != nullptr ? hit->entry->cursor : kCursorNone;
}
int Session::CursorAt(const std::string& gauge, int x, int y) const { return CursorAt(Instance(gauge), x, y); }

std::vector<SentEvent> Session::TakeEvents() { return std::exchange(impl_->events, {}); }
std::vector<PlayedSound> Session::TakeSounds() { return std::exchange(impl_->sounds, {}); }

void Session::SetNight(bool night) { impl_->night = night; }
bool Session::Night() const { return impl_->night; }

}  // namespace talvor
