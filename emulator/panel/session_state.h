// The session's inside, shared by the files that make it up: a gauge
// instance, the mouse's capture and the session's state with its update
// cycle; and the host functions the module calls back.
#pragma once

#include "emulator/panel/call_note.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/files/text.h"
#include "emulator/panel/elements.h"
#include "emulator/panel/event_model.h"
#include "emulator/panel/host_state.h"
#include "emulator/load/module_loader.h"
#include "emulator/panel/mouse.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/session.h"
#include "host/records.h"

#if TALVOR_HAVE_RASTER
#include "emulator/pictures/raster.h"
#endif

namespace talvor {

// A module file opened and checked as a gauge module, not yet initialized
// (module_check.cpp). Throws std::runtime_error naming what it lacks.
struct OpenedModule {
  std::unique_ptr<ModuleFile> file;
  IMPORT_ENTRY* import_entry = nullptr;
  GAUGE_LINKAGE* linkage = nullptr;
  std::vector<GAUGEHDR*> gauges;
};
OpenedModule OpenModule(const std::string& module_path, bool private_copy);

// ---------------------------------------------------------------------------
// The instance of a gauge on the panel and what the host keeps for it.

#if TALVOR_HAVE_RASTER
// An instance's latest picture and what it was drawn from, so that a picture
// is drawn again only when its elements, size or lighting changed.
struct GaugePicture {
  bool valid = false;
  uint64_t generation = 0;  // counts the drawings
  bool night = false;
  std::vector<DrawItem> items;
  Raster raster;
};
#endif

struct GaugeInstance {
  GAUGEHDR* header = nullptr;
  std::string name;
  InstanceInfo info;
  std::vector<ELEMENT_HEADER*> order;
  std::vector<ElementState> states;
#if TALVOR_HAVE_RASTER
  GaugePicture picture;
#endif
};

// A window or canvas of the panel and what the host keeps for it.
struct WindowState {
  PanelWindow info;            // width and height 0: the extent of what is in it
  std::string panel_file;      // for messages about its bitmaps
  int picture_line = 0, night_picture_line = 0;
  std::vector<PlaceholderInfo> placeholders;
#if TALVOR_HAVE_RASTER
  // What does not change from update to update: the background, its
  // bitmap, the placeholders; drawn again only for another size or lighting.
  struct Base {
    bool valid = false;
    int width = 0, height = 0;
    double scale = 0;
    bool night = false;
    uint64_t generation = 0;  // counts the drawings
    Raster raster;
  } base;
  // The latest picture: recomposed only where an instance's picture changed.
  struct Picture {
    bool valid = false;
    double scale = 0;
    uint64_t base_generation = 0;
    std::vector<uint64_t> composed;  // the generation of each of its instances' pictures in it
    Raster raster;
  } picture;
  // The background bitmaps, decoded when first drawn.
  struct Decoded {
    bool tried = false;
    std::unique_ptr<Raster> raster;  // null when it did not decode
  } day_bitmap, night_bitmap;
#endif
};

struct MouseCapture {
  bool down = false;
  int instance = -1;
  const MOUSERECT* area = nullptr;  // the child found at button-down, or null
  int64_t origin_x = 0, origin_y = 0;  // its top-left in face pixels
  int repeat_wait = 0;  // updates still to pass before the first repeat
};

struct Session::Impl {
  std::unique_ptr<ModuleFile> module;
  IMPORT_ENTRY* import_entry = nullptr;
  GAUGE_LINKAGE* linkage = nullptr;
  std::vector<GAUGEHDR*> gauges;
  HOST_PANELS panels{};
  HostState state;
  std::set<uint32_t> failures;
  std::vector<GaugeInstance> instances;
  std::vector<SentEvent> events;
  std::vector<PlayedSound> sounds;
  uint64_t updates = 0;
  std::string sound_dir;
  bool night = false;
  MouseCapture mouse;
  // The panel's windows and canvases; a panel made by AddGauge alone has one.
  std::vector<WindowState> windows = std::vector<WindowState>(1);
  int main_window = 0;
  std::vector<std::string> panel_warnings;
#if TALVOR_HAVE_RASTER
  std::map<uint32_t, std::shared_ptr<const Raster>> bitmaps;  // decoded, by id; never changed once decoded
#endif

  GAUGEHDR* FindGauge(const std::string& name) const {
    for (GAUGEHDR* g : gauges) {
      if (g->name != nullptr && name == g->name) return g;
    }
    return nullptr;
  }

  std::string NameList() const {
    std::string out;
    for (GAUGEHDR* g : gauges) {
      if (!out.empty()) out += ", ";
      out += "'" + std::string(g->name != nullptr ? g->name : "") + "'";
    }
    return out;
  }

  GaugeInstance& At(int instance) {
    if (instance < 0 || static_cast<size_t>(instance) >= instances.size()) {
      throw std::out_of_range("no gauge instance " + std::to_string(instance) + " (the panel has " +
                              std::to_string(instances.size()) + ")");
    }
    return instances[static_cast<size_t>(instance)];
  }
  const GaugeInstance& At(int instance) const { return const_cast<Impl*>(this)->At(instance); }

  void Service(GaugeInstance& g, int32_t id) {
    if (g.header->callback == nullptr) return;
    NoteCall(ModuleCall::kService, g.name.c_str(), static_cast<uint32_t>(id), updates);
    g.header->callback(g.header, id, 0);
  }

  void Refresh(MODULE_VAR& var) {
    if (var.id != 0) var.value = state.Get(var.id);
  }

  // The update cycle (update_cycle.cpp).
  // An element's update: refresh its sources, then ask its callback.
  void UpdateElement(ELEMENT_HEADER* e, ElementState& st);
  // An element's drawing state after the update: failures, frame, angle, position.
  void ResolveElement(ELEMENT_HEADER* e, ElementState& st);
  // The held button's repeat, before the gauges update.
  void DeliverRepeat();
  // One update of every instance, then the clocks.
  void RunOne();

  // The mouse (session_mouse.cpp).
  int64_t last_x = 0, last_y = 0;  // the pointer in the captured instance's face pixels
  void CallArea(uint32_t flag, int64_t px, int64_t py);
  static int32_t ClampInt32(int64_t v);
  MouseList MouseListOf(const GaugeInstance& g) const;
  void MouseDown(int instance, int x, int y, int repeat_after);
  void MouseMove(int x, int y);
  void MouseUp();

  const Raster* Bitmap(uint32_t id);

  // An instance of a gauge of `module` (its bitmaps checked, its size
  // worked out), not yet installed.
  GaugeInstance MakeInstance(const ModuleFile& module, GAUGEHDR* header, const std::string& name, int x, int y,
                             int w, int h);

  // A panel taken on (session_panel.cpp); `replace` kills the gauges there were.
  void TakePanel(Session& self, const PanelConfig& config, const PanelModules& modules, bool replace);

  // Installs an instance made by MakeInstance (services 2..5); its index.
  int Install(GaugeInstance g);
  // A window's size with the extent of its gauges where the panel gave none.
  PanelWindow WindowInfo(int window) const;
  WindowState& WindowAt(int window);

#if TALVOR_HAVE_RASTER
  // The instance's picture at `scale`, drawn again only when it changed.
  const GaugePicture& Picture(GaugeInstance& g, double scale);
  // A window's picture at `scale`, recomposed where its gauges changed.
  const Raster& WindowPicture(int window, double scale);
  // Its background, bitmap and placeholders at width x height.
  const Raster& WindowBase(int window, int width, int height, double scale);
#endif

  // The host functions reach the session through this pointer: they are
  // plain function pointers without a context argument, so one Session at a
  // time drives a module.
  static Impl* active;
};

// The host's function table (session_host.cpp).
void HOSTCALL HostLookupVar(MODULE_VAR* var);
void* PublishGpsRecord(HostState& state);
void HOSTCALL HostInitializeVarByName(MODULE_VAR* var, const char* name);
void HOSTCALL HostTriggerKeyEvent(uint32_t event, uint32_t value);

}  // namespace talvor
