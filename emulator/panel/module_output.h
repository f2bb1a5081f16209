// What a module did in its updates, as the host recorded it: the events it
// sent and the sounds it asked to play.
#pragma once

#include <cstdint>
#include <string>

namespace talvor {

struct SentEvent {
  uint32_t event = 0;
  uint32_t value = 0;
  uint64_t update = 0;  // the update count when it was sent
  bool operator==(const SentEvent& o) const { return event == o.event && value == o.value; }
};

struct PlayedSound {
  std::string name;   // as the module passed it, e.g. "Sound\\dingdong.wav"
  uint32_t flags = 0;
  std::string path;   // resolved against the emulator's own folder
  bool found = false; // whether that file exists
  uint64_t update = 0; // the update count when it was played
  bool operator==(const PlayedSound& o) const { return name == o.name && flags == o.flags; }
};

}  // namespace talvor
