// The session's inside, shared by the files that make it up: a gauge
// instance, the mouse's capture and the session's state with its update
// cycle; and the host functions the module calls back.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

std::string Hex(uint32_t v);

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
  PanelWindow window;
  bool window_from_panel = false;
#if TALVOR_HAVE_RASTER
  std::map<uint32_t, std::unique_ptr<Raster>> bitmaps;  // decoded, by id; never changed once decoded

  // The latest panel picture: recomposed only where an instance's picture changed.
  struct PanelPicture {
    bool valid = false;
    double scale = 0;
    uint32_t background_rgb = 0;
    std::vector<uint64_t> composed;  // the generation of each instance's picture in it
    Raster raster;
  } panel_picture;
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
    if (g.header->callback != nullptr) g.header->callback(g.header, id, 0);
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

#if TALVOR_HAVE_RASTER
  // The instance's picture at `scale`, drawn again only when it changed.
  const GaugePicture& Picture(GaugeInstance& g, double scale);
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
