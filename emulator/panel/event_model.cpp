/*
 * Applies one host event to HostState. Each known event toggles a 0/1 variable, sets a variable,
 * or steps it by a fixed amount from event_model.h; some steps are rounded or clamped. Only the
 * throttle and mixture set events read `value`; every other event ignores it. Unknown events fall
 * to the default case and change nothing.
 */
#include "emulator/panel/event_model.h"

#include <algorithm>
#include <cmath>

#include "emulator/panel/host_state.h"
#include "emulator/panel/own_tokens.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

// Any non-zero value counts as on and turns off: 2.0 becomes 0.0, and 0.0 becomes 1.0.
void Toggle(HostState& s, uint32_t token) { s.Set(token, s.Get(token) == 0.0 ? 1.0 : 0.0); }

void Step(HostState& s, uint32_t token, double step) { s.Set(token, s.Get(token) + step); }

// The altimeter setting is kept in both units; inches are the master so that
// repeated steps do not drift.
void StepKohlsman(HostState& s, double step_hg) {
  // Rounding to hundredths strips floating error from each 0.01 step. For example, 29.92 + 0.01
  // gives 29.93, and millibars follow as 29.93 x 33.8639, about 1013.55.
  const double hg = std::round((s.Get(VarKohlsmanHg) + step_hg) * 100.0) / 100.0;
  s.Set(VarKohlsmanHg, hg);
  s.Set(VarKohlsmanMb, hg * kMillibarsPerInchHg);
}

void StepTrim(HostState& s, double step) {
  // Rounded first, then clamped, so an up step at 1.0 stays at 1.0 and a down step at -1.0 stays
  // at -1.0.
  const double trim = std::round((s.Get(kTokenElevatorTrim) + step) * 100.0) / 100.0;
  s.Set(kTokenElevatorTrim, std::clamp(trim, -1.0, 1.0));
}

}  // namespace

void ApplyEvent(HostState& s, uint32_t event, uint32_t value) {
  switch (event) {
    case EvtApHeadingHold: Toggle(s, VarApHeadingLock); break;
    case EvtApApproachHold: Toggle(s, VarApApproachLock); break;
    case EvtApBackCourseHold: Toggle(s, VarApBackCourseLock); break;
    case EvtApAltitudeHold: Toggle(s, VarApAltitudeLock); break;
    case EvtApVsHold: Toggle(s, VarApVsLock); break;
    case EvtApNavHoldOn: s.Set(VarApNavLock, 1.0); break;
    case EvtApNavHoldOff: s.Set(VarApNavLock, 0.0); break;
    case EvtGpsDrivesNavToggle: Toggle(s, VarGpsDrivesNav); break;
    case EvtApVsRefInc: Step(s, VarApVsRef, kVsRefStepFpm); break;
    case EvtApVsRefDec: Step(s, VarApVsRef, -kVsRefStepFpm); break;
    case EvtApAltRefInc: Step(s, VarApAltitudeRef, kAltitudeRefStepFt); break;
    case EvtApAltRefDec:
      // A reference of 50 ft stepped down reads 0, not -50.
      s.Set(VarApAltitudeRef, std::max(0.0, s.Get(VarApAltitudeRef) - kAltitudeRefStepFt));
      break;
    case EvtKohlsmanInc: StepKohlsman(s, kKohlsmanStepHg); break;
    case EvtKohlsmanDec: StepKohlsman(s, -kKohlsmanStepHg); break;
    // value is unsigned, so only the upper bound needs clamping: 20000 is stored as 16383.
    case EvtThrottleSet: s.Set(VarThrottleLever, std::min<double>(value, kLeverMax)); break;
    case EvtMixtureSet: s.Set(VarMixtureLever, std::min<double>(value, kLeverMax)); break;
    case EvtElevTrimUp: StepTrim(s, kElevatorTrimStep); break;
    case EvtElevTrimDown: StepTrim(s, -kElevatorTrimStep); break;
    case EvtApMaster: Toggle(s, kTokenAutopilotMaster); break;
    // This event sets the variable rather than toggling it, so repeated events leave it at 1.
    case EvtSpoiler: s.Set(kTokenSpoilersArmed, 1.0); break;
    case EvtAudioCom1: Toggle(s, VarAudioCom1); break;
    case EvtAudioCom2: Toggle(s, VarAudioCom2); break;
    case EvtAudioComBoth: Toggle(s, VarAudioComBoth); break;
    case EvtAudioNav1: Toggle(s, VarAudioNav1); break;
    case EvtAudioNav2: Toggle(s, VarAudioNav2); break;
    case EvtAudioDme: Toggle(s, VarAudioDme); break;
    case EvtAudioAdf: Toggle(s, VarAudioAdf); break;
    case EvtAudioMarker: Toggle(s, VarAudioMarker); break;
    default: break;
  }
}

}  // namespace talvor
