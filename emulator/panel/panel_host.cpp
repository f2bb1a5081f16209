// A gauge's records read into data of their own.
#include "emulator/panel/panel_host.h"

#include "emulator/panel/call_note.h"
#include "emulator/panel/elements.h"
#include "emulator/panel/mouse.h"

namespace talvor {

// Turns a gauge's header records into data of its own. GaugeRecords::Of copies the elements in
// drawing order and the mouse list. KeepText sets every mouse function to null, except a user
// entry with a tooltip, which points at a copy of its text in the deque `texts`. Copy assignment
// re-copies those texts so no entry points into the source object.
CallNoteSink g_call_note_sink = nullptr;
void SetCallNoteSink(CallNoteSink sink) { g_call_note_sink = sink; }

namespace {

// A tooltip entry's text as a copy kept beside the entries.
void KeepText(GaugeRecords& r, MOUSERECT& m, const char* text) {
  if (m.type != kMouseUser || text == nullptr) {
    m.function = MOUSE_TARGET(nullptr);
    return;
  }
  r.texts.emplace_back(text);
  m.function = MOUSE_TARGET(r.texts.back().c_str());
}

}  // namespace

GaugeRecords& GaugeRecords::operator=(const GaugeRecords& other) {
  if (this == &other) return *this;
  elements = other.elements;
  mouse = other.mouse;
  texts.clear();
  // The copied entries still point at other's texts, so each tooltip is copied again into this
  // deque and its entry re-pointed.
  for (MOUSERECT& m : mouse) KeepText(*this, m, m.type == kMouseUser ? m.function.tooltip : nullptr);
  return *this;
}

GaugeRecords GaugeRecords::Of(const GAUGEHDR* header, const std::string& gauge) {
  GaugeRecords r;
  for (const ELEMENT_HEADER* e : DrawingOrder(header->elements ? *header->elements : nullptr, gauge)) {
    Element element;
    element.kind = e->kind;
    element.bitmap_id = e->bitmap_id;
    element.image_flags = e->image_flags;
    element.pivot_x = e->offset.x;
    element.pivot_y = e->offset.y;
    // Failures are read until a zero key or kMaxFailureRecords entries, whichever comes first.
    for (size_t i = 0; e->failures && i < kMaxFailureRecords && e->failures[i].key != 0; ++i)
      element.failures.emplace_back(e->failures[i].key, e->failures[i].action);
    r.elements.push_back(std::move(element));
  }
  for (size_t i = 0; header->mouse_rects && i < kMaxMouseEntries; ++i) {
    MOUSERECT m = header->mouse_rects[i];
    const bool end = m.type == kMouseEnd;
    KeepText(r, m, m.type == kMouseUser ? header->mouse_rects[i].function.tooltip : nullptr);
    r.mouse.push_back(m);
    if (end) break;
  }
  // A list cut off at kMaxMouseEntries without an end entry gets one, so the kept list always ends
  // with kMouseEnd.
  if (r.mouse.empty() || r.mouse.back().type != kMouseEnd) {
    MOUSERECT end{};
    end.type = kMouseEnd;
    r.mouse.push_back(end);
  }
  return r;
}

}  // namespace talvor
