// The emulator's own variables, beyond the host's catalogue: what it does with
// the trim, autopilot-master and spoiler events. Named in scenarios as
// "elevator-trim", "autopilot-master" and "spoilers-armed".
#pragma once

#include <cstdint>

namespace talvor {

constexpr uint32_t kTokenElevatorTrim = 100001;     // -1 full nose down .. +1 full nose up
constexpr uint32_t kTokenAutopilotMaster = 100002;  // 0 or 1
constexpr uint32_t kTokenSpoilersArmed = 100003;    // 0 or 1

}  // namespace talvor
