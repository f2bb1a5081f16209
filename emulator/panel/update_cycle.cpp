// The update cycle, the heart of the host: at each update the held button's
// repeat, then every instance in panel order (pre-update, each element's
// update, post-update, pre-draw, each element's failures, frame and angle,
// post-draw), then the clocks advance 1/18 s.
#include "emulator/panel/session_state.h"

#include <cmath>
#include <stdexcept>

#include "emulator/panel/elements.h"
#include "host/records.h"

namespace talvor {

// An element's update: refresh its sources, then ask its callback.
void Session::Impl::UpdateElement(ELEMENT_HEADER* e, ElementState& st) {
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
void Session::Impl::ResolveElement(ELEMENT_HEADER* e, ElementState& st) {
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

void Session::Impl::DeliverRepeat() {
  if (!mouse.down || mouse.area == nullptr || (mouse.area->flags & kMouseRepeat) == 0) return;
  if (mouse.repeat_wait > 0) {
    --mouse.repeat_wait;
    return;
  }
  // The repeat goes to the area found at button-down, at its last point.
  CallArea(kMouseRepeat, last_x, last_y);
}

void Session::Impl::RunOne() {
  DeliverRepeat();
  for (GaugeInstance& g : instances) {
    Service(g, kServicePreUpdate);
    for (size_t i = 0; i < g.order.size(); ++i) {
      NoteCall(ModuleCall::kValue, g.name.c_str(), static_cast<uint32_t>(i + 1), updates);
      UpdateElement(g.order[i], g.states[i]);
    }
    Service(g, kServicePostUpdate);
    Service(g, kServicePreDraw);
    for (size_t i = 0; i < g.order.size(); ++i) ResolveElement(g.order[i], g.states[i]);
    Service(g, kServicePostDraw);
  }
  NoteCall(ModuleCall::kNone, "", 0, updates);
  state.Tick();
  ++updates;
}
void Session::Run(int n) {
  if (n < 0) throw std::invalid_argument("Run: negative number of updates");
  for (int i = 0; i < n; ++i) impl_->RunOne();
}
uint64_t Session::UpdateCount() const { return impl_->updates; }
void Session::SetUpdateCount(uint64_t n) { impl_->updates = n; }

}  // namespace talvor
