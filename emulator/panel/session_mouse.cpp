// The mouse as the host dispatches it: the area found at button-down takes
// the click, its drags and repeats; tooltips and cursors at a resting point.
#include "emulator/panel/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/panel/elements.h"
#include "emulator/panel/mouse.h"
#include "host/records.h"

namespace talvor {

namespace {

// Bounds the walk over a tooltip's argument array: the walk stops at the first entry that has
// neither a source id nor a callback, or after this many entries, whichever comes first.
constexpr size_t kMaxTooltipArgs = 99;

}  // namespace

// Moves the pointer from the instance's face pixels into the captured area's own frame by
// subtracting the origin kept at button-down. For example, origin (40, 10) and pointer (45, 12)
// reach the module as (5, 2). The call is bracketed by NoteCall, and the note is reset to kNone
// once the module returns.
void Session::Impl::CallArea(uint32_t flag, int64_t px, int64_t py) {
  if (mouse.area == nullptr || mouse.area->function.mouse == nullptr) return;
  PIXPOINT point{ClampInt32(px - mouse.origin_x), ClampInt32(py - mouse.origin_y)};
  NoteCall(ModuleCall::kMouse, At(mouse.instance).name.c_str(), flag, updates);
  mouse.area->function.mouse(&point, flag);
  NoteCall(ModuleCall::kNone, "", 0, updates);
}

// Saturates rather than wraps, because a difference of two values in int range can fall outside
// int32; for example INT32_MIN minus 1 becomes INT32_MIN.
int32_t Session::Impl::ClampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

MouseList Session::Impl::MouseListOf(const GaugeInstance& g) const {
  return ReadMouseList(g.header->mouse_rects, g.info.face_width, g.info.face_height);
}

// A press while the button is down first releases the old capture. A child that takes single left
// clicks is preferred; otherwise one taking repeats or drags is used. Only an area with
// kMouseLeftSingle is called at once.
void Session::Impl::MouseDown(int instance, int x, int y, int repeat_after) {
  GaugeInstance& g = At(instance);
  if (mouse.down) MouseUp();
  mouse = MouseCapture{};
  mouse.down = true;
  mouse.instance = instance;
  // A negative wait counts as none, so repeats may start on the first update.
  mouse.repeat_wait = std::max(0, repeat_after);
  last_x = x;
  last_y = y;
  const MouseList list = MouseListOf(g);
  const MouseNode* hit = FindChild(list, x, y, kMouseLeftSingle);
  // An area that asks only for repeats or drags still takes the button.
  if (hit == nullptr) hit = FindChild(list, x, y, kMouseRepeat | kMouseLeftDrag);
  // With no area the button still counts as down (MouseIsDown is true), but moves and repeats
  // reach nothing.
  if (hit == nullptr) return;
  mouse.area = hit->entry;
  mouse.origin_x = hit->x;
  mouse.origin_y = hit->y;
  if (mouse.area->flags & kMouseLeftSingle) CallArea(kMouseLeftSingle, x, y);
}

// The point is stored even without a drag area, because repeats are delivered at the last stored
// point.
void Session::Impl::MouseMove(int x, int y) {
  if (!mouse.down) return;
  last_x = x;
  last_y = y;
  if (mouse.area != nullptr && (mouse.area->flags & kMouseLeftDrag) != 0) CallArea(kMouseLeftDrag, x, y);
}

// Releasing only resets the capture; no call on release reaches the module.
void Session::Impl::MouseUp() { mouse = MouseCapture{}; }
void Session::MouseDown(int instance, int x, int y, int repeat_after) { impl_->MouseDown(instance, x, y, repeat_after); }
void Session::MouseMove(int x, int y) { impl_->MouseMove(x, y); }
void Session::MouseUp() { impl_->MouseUp(); }
bool Session::MouseIsDown() const { return impl_->mouse.down; }

// No update runs between press and release, so an area asking for repeats gets none from a click.
void Session::Click(const std::string& gauge, int x, int y) {
  MouseDown(Instance(gauge), x, y);
  MouseUp();
}

// The button stays down through n updates, and the update loop delivers any repeats. With n = 0
// this behaves like Click.
void Session::Hold(const std::string& gauge, int x, int y, int n) {
  if (n < 0) throw std::invalid_argument("Hold: negative number of updates");
  MouseDown(Instance(gauge), x, y);
  Run(n);
  MouseUp();
}

// Each step moves a fraction i/steps of the way, and the last step lands exactly on (x2, y2). For
// example, (0, 0) to (10, 5) in 4 steps gives (3, 1), (5, 3), (8, 4), (10, 5), since lround rounds
// halves away from zero. With steps = 0 there is no move at all.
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

// With no tooltip at the resting point, the result is the help text for a nonzero help id, else
// empty. Otherwise each argument's number comes from its source, which HostLookupVar reads from
// the active session's state. A callback then receives that number and may replace it. The 1-based
// argument index is noted while the callback runs.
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
    if (arg.callback != nullptr) {
      NoteCall(ModuleCall::kTooltip, g.name.c_str(), static_cast<uint32_t>(i + 1), s.updates);
      number = arg.callback(number, arg.source.id, text, &arg.source, g.header);
      NoteCall(ModuleCall::kNone, "", 0, s.updates);
    }
    numbers.push_back(number);
  }
  return FormatTooltip(text, numbers);
}
std::string Session::TooltipAt(const std::string& gauge, int x, int y) { return TooltipAt(Instance(gauge), x, y); }

// Returns the cursor of the child that FindChild finds with a flag mask of 0, or kCursorNone when
// it finds none.
int Session::CursorAt(int instance, int x, int y) const {
  const GaugeInstance& g = impl_->At(instance);
  const MouseList list = impl_->MouseListOf(g);
  const MouseNode* hit = FindChild(list, x, y, 0);
  return hit != nullptr ? hit->entry->cursor : kCursorNone;
}
int Session::CursorAt(const std::string& gauge, int x, int y) const { return CursorAt(Instance(gauge), x, y); }
}  // namespace talvor
