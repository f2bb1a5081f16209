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
  std::map<uint32_t, std::shared_ptr<const Raster>> bitmaps;  // decoded, by id; never changed once decoded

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

  // An element's update: refresh its sources, then ask its callback.
  void UpdateElement(ELEMENT_HEADER* e, ElementState& st) {
    switch (e->kind) {
      case kElementIcon: {
        auto* icon = reinterpret_cast<ELEMENT_ICON*>(e);
        Refresh(icon->source);
        st.value = icon->callback != nullptr ? icon->callback(e) : icon->source.value;
        break;
      }
      case kElementNeedle: {
        auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(e);
        Refresh(needle->source);
        st.value = needle->callback != nullptr ? needle->callback(e) : needle->source.value;
        break;
      }
      case kElementString: {
        auto* str = reinterpret_cast<ELEMENT_STRING*>(e);
        for (MODULE_VAR& v : str->sources) Refresh(v);
        st.value = str->callback != nullptr ? str->callback(e) : str->sources[0].value;
        break;
      }
      case kElementSlider: {
        auto* slider = reinterpret_cast<ELEMENT_SLIDER*>(e);
        Refresh(slider->source_x);
        Refresh(slider->source_y);
        st.value_x = slider->callback_x != nullptr ? slider->callback_x(e) : slider->source_x.value;
        st.value = slider->callback_y != nullptr ? slider->callback_y(e) : slider->source_y.value;
        break;
      }
      default:
        break;
    }
  }

  // An element's drawing state after the update: failures, frame, angle, position.
  void ResolveElement(ELEMENT_HEADER* e, ElementState& st) {
    st.failure_action = FailureAction(e->failures, [this](uint32_t key) { return failures.count(key) != 0; });
    const bool zero = st.failure_action == kFailActionZero;
    st.drawn = st.failure_action != kFailActionHide;
    st.frame.reset();
    st.x = e->position.x;
    st.y = e->position.y;
    st.angle = 0;
    const double value = zero ? 0.0 : st.value;
    switch (e->kind) {
      case kElementIcon: {
        const auto* icon = reinterpret_cast<const ELEMENT_ICON*>(e);
        if (st.drawn) st.frame = IconFrame(value, icon->frame_count);
        st.drawn = st.frame.has_value();
        break;
      }
      case kElementNeedle: {
        auto* needle = reinterpret_cast<ELEMENT_NEEDLE*>(e);
        st.angle = NeedleAngle(needle->table, needle->table_size, e->position, value);
        break;
      }
      case kElementSlider: {
        const auto* slider = reinterpret_cast<const ELEMENT_SLIDER*>(e);
        const double vx = zero ? 0.0 : st.value_x;
        st.x = e->position.x + vx * slider->scale_x;
        st.y = e->position.y + value * slider->scale_y;
        // A slider with nowhere to go is not drawn.
        if (!std::isfinite(st.x) || !std::isfinite(st.y)) st.drawn = false;
        break;
      }
      default:
        break;
    }
  }

  void DeliverRepeat() {
    if (!mouse.down || mouse.area == nullptr || (mouse.area->flags & kMouseRepeat) == 0) return;
    if (mouse.repeat_wait > 0) {
      --mouse.repeat_wait;
      return;
    }
    // The repeat goes to the area found at button-down, at its last point.
    CallArea(kMouseRepeat, last_x, last_y);
  }

  void RunOne() {
    DeliverRepeat();
    for (GaugeInstance& g : instances) {
      Service(g, kServicePreUpdate);
      for (size_t i = 0; i < g.order.size(); ++i) UpdateElement(g.order[i], g.states[i]);
      Service(g, kServicePostUpdate);
      Service(g, kServicePreDraw);
      for (size_t i = 0; i < g.order.size(); ++i) ResolveElement(g.order[i], g.states[i]);
      Service(g, kServicePostDraw);
    }
    state.Tick();
    ++updates;
  }

  int64_t last_x = 0, last_y = 0;  // the pointer in the captured instance's face pixels

  void CallArea(uint32_t flag, int64_t px, int64_t py) {
    if (mouse.area == nullptr || mouse.area->function.mouse == nullptr) return;
    PIXPOINT point{ClampInt32(px - mouse.origin_x), ClampInt32(py - mouse.origin_y)};
    mouse.area->function.mouse(&point, flag);
  }

  static int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  }

  MouseList MouseListOf(const GaugeInstance& g) const {
    return ReadMouseList(g.header->mouse_rects, g.info.face_width, g.info.face_height);
  }

  void MouseDown(int instance, int x, int y, int repeat_after) {
    GaugeInstance& g = At(instance);
    if (mouse.down) MouseUp();
    mouse = MouseCapture{};
    mouse.down = true;
    mouse.instance = instance;
    mouse.repeat_wait = std::max(0, repeat_after);
    last_x = x;
    last_y = y;
    const MouseList list = MouseListOf(g);
    const MouseNode* hit = FindChild(list, x, y, kMouseLeftSingle);
    // An area that asks only for repeats or drags still takes the button.
    if (hit == nullptr) hit = FindChild(list, x, y, kMouseRepeat | kMouseLeftDrag);
    if (hit == nullptr) return;
    mouse.area = hit->entry;
    mouse.origin_x = hit->x;
    mouse.origin_y = hit->y;
    if (mouse.area->flags & kMouseLeftSingle) CallArea(kMouseLeftSingle, x, y);
  }

  void MouseMove(int x, int y) {
    if (!mouse.down) return;
    last_x = x;
    last_y = y;
    if (mouse.area != nullptr && (mouse.area->flags & kMouseLeftDrag) != 0) CallArea(kMouseLeftDrag, x, y);
  }

  void MouseUp() { mouse = MouseCapture{}; }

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
