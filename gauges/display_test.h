// The six-second display test that S_TEC55 and the preselector run each time
// avionics power comes on: its pattern element counts passes, one per update.
#pragma once

#include <cstdint>

namespace gauge {

struct DisplayTest {
  int32_t done = 0;      // the test has ended since power last read 0
  uint32_t ticks = 0;    // passes counted by the running test
  uint8_t seconds = 0;   // elapsed seconds of the running test

  // Power read 0: the test runs in full when it comes back.
  void Reset() {
    done = 0;
    ticks = 0;
    seconds = 0;
  }

  // One pass of the running test at sim rate rate4 / 4; true when this pass
  // ends it. 72 = 4 x 18: at rate 1.0 (rate4 = 4) eighteen passes make a
  // second, fewer at higher rates, so the test lasts six simulated seconds.
  bool Pass(uint32_t rate4) {
    ticks = ticks + 1u;
    seconds = static_cast<uint8_t>(((ticks * rate4) / 72u) % 60u);
    if (seconds <= 5) return false;
    done = 1;
    ticks = 0;
    seconds = 0;
    return true;
  }
};

}  // namespace gauge
