// The module's gauges: one row a gauge, in the order of the module's Linkage
// table. A row names the gauge's header (defined in its folder), the function
// that draws its bitmaps (resources/artgen/<name>_art.cpp), and the few words
// INSTALL.txt gives it. Everything that lists the gauges is made from these
// rows: Linkage and its size, the artwork generator's list, the counts the
// tests and tools expect, INSTALL.txt's tables and the release's snippet.
#pragma once

#define TALVOR_GAUGES(X)                                                                      \
  X(StecGauge, DrawAutopilotArt, "autopilot mode panel")                                     \
  X(PreselectorGauge, DrawPreselectorArt, "altitude preselector and alerter")               \
  X(AirspeedGauge, DrawAirspeedArt, "airspeed indicator (its tooltip shows the ground speed)") \
  X(ClockGauge, DrawClockArt, "digital clock: voltage or temperature, times and timers")    \
  X(ThrottleGauge, DrawThrottleArt, "throttle lever")                                        \
  X(MixtureGauge, DrawMixtureArt, "mixture lever")                                           \
  X(TrimGauge, DrawTrimArt, "trim rocker switch with an autopilot button")                   \
  X(AudioGauge, DrawAudioArt, "audio panel with marker-beacon lamps")                        \
  X(SpoilerGauge, DrawSpoilerArt, "invisible: no picture, see \"Spoiler\" below")

namespace gauge {

#define TALVOR_GAUGE_ONE(header, art, about) +1
// How many gauges the module holds.
constexpr unsigned kGaugeCount = 0 TALVOR_GAUGES(TALVOR_GAUGE_ONE);
#undef TALVOR_GAUGE_ONE

}  // namespace gauge
