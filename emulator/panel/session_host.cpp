// The host's function table: the calls a module makes into the session,
// and the sound function it imports.
#include "emulator/panel/session_state.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "emulator/files/files.h"
#include "emulator/panel/host_state.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace talvor {

// ---------------------------------------------------------------------------
// The host's function table. Nothing may escape into module code.

void HOSTCALL HostLookupVar(MODULE_VAR* var) {
  if (var == nullptr) return;
  Session::Impl* s = Session::Impl::active;
  var->value = s != nullptr ? s->state.Get(var->id) : 0.0;
}

// The GPS record a module binds lives as long as the process. The module
// keeps the pointer until it is unloaded, and it stays loaded past its
// session's end while anything else holds it open; the next session may then
// drive that same module, which reads this record again. Each session
// publishes its host state's record here (one session runs at a time).
void* PublishGpsRecord(HostState& state) {
  alignas(8) static unsigned char record[kGpsRecordSize];
  // The record's bytes whatever its absence (which only the binding asks about).
  std::memcpy(record, state.GpsRecordAt(std::numeric_limits<uint64_t>::max()), sizeof record);
  return record;
}

void HOSTCALL HostInitializeVarByName(MODULE_VAR* var, const char* name) {
  if (var == nullptr) return;
  Session::Impl* s = Session::Impl::active;
  var->var_ptr = nullptr;
  if (s != nullptr && name != nullptr && std::strcmp(name, kGpsDataName) == 0 &&
      s->state.GpsRecordAt(s->updates) != nullptr) {
    var->var_ptr = PublishGpsRecord(s->state);
  }
}

void HOSTCALL HostTriggerKeyEvent(uint32_t event, uint32_t value) {
  Session::Impl* s = Session::Impl::active;
  if (s == nullptr) return;
  try {
    s->events.push_back(SentEvent{event, value, s->updates});
    ApplyEvent(s->state, event, value);
  } catch (...) {
    // Out of memory at worst; the module must not see an exception.
  }
}

namespace {

int RecordSound(const char* name, uint32_t flags) {
  Session::Impl* s = Session::Impl::active;
  if (s == nullptr) return 0;
  try {
    PlayedSound sound;
    sound.name = name != nullptr ? name : "";
    sound.flags = flags;
    sound.path = ResolveSoundPath(s->sound_dir, sound.name);
    sound.found = !sound.path.empty() && FileExists(sound.path);
    sound.update = s->updates;
    s->sounds.push_back(sound);
    return sound.found ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

}  // namespace talvor

#if defined(_WIN32)
// Windows: the module imports sndPlaySoundA from WINMM.dll; the loader
// points that import at this function.
extern "C" int __stdcall TalvorSndPlaySound(const char* name, uint32_t flags) {
  return talvor::RecordSound(name, flags);
}
#else
// The module leaves sndPlaySoundA undefined; the program that loads it
// exports this one.
extern "C" __attribute__((visibility("default"))) int sndPlaySoundA(const char* name, uint32_t flags) {
  return talvor::RecordSound(name, flags);
}
#endif
