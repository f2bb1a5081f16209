// Where the host is in the module: noted before each call into it, so that a
// process watching this one can say which call a crash or a hang was in. No
// one listens by default (a null sink costs a test and nothing else).
#pragma once

#include <cstdint>

namespace talvor {

enum class ModuleCall : uint32_t {
  kNone = 0,        // not in the module
  kService = 1,     // the gauge's service callback; number: the service
  kValue = 2,       // an element's value callback; number: the element (1 = the root)
  kMouse = 3,       // a mouse function; number: the flags it is called with
  kTooltip = 4,     // a tooltip's number callback; number: the argument (from 1)
};

using CallNoteSink = void (*)(ModuleCall call, const char* gauge, uint32_t number, uint64_t update);

// Set once, before any module runs (the previewer's worker).
void SetCallNoteSink(CallNoteSink sink);
extern CallNoteSink g_call_note_sink;

inline void NoteCall(ModuleCall call, const char* gauge, uint32_t number, uint64_t update) {
  if (g_call_note_sink != nullptr) g_call_note_sink(call, gauge, number, update);
}

}  // namespace talvor
