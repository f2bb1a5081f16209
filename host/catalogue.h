// The host's numbers (tokens, events, failure keys, help texts): the one place
// where they are defined.
// Each list is a table of (name, number[, text]); hosts iterate it for names.
#pragma once

#include <cstdint>

// Tokens read, as the module uses them, with the words INSTALL.txt gives each.
#define TALVOR_HOST_VARS(X)                                                     \
  X(VarClockHour, 3, "local time, hours")                                       \
  X(VarClockMinute, 4, "local time, minutes")                                   \
  X(VarClockSecond, 5, "local time, seconds")                                   \
  X(VarZuluHour, 6, "UTC, hours")                                               \
  X(VarZuluMinute, 7, "UTC, minutes")                                           \
  X(VarOnGround, 60, "on the ground")                                           \
  X(VarAirspeed, 61, "indicated airspeed")                                      \
  X(VarAltitudeMeters, 73, "altitude")                                          \
  X(VarKohlsmanMb, 75, "altimeter setting in millibars")                        \
  X(VarKohlsmanHg, 76, "altimeter setting in inches")                           \
  X(VarApNavLock, 105, "autopilot NAV mode")                                    \
  X(VarApHeadingLock, 106, "autopilot heading mode")                            \
  X(VarApAltitudeLock, 108, "autopilot altitude hold")                          \
  X(VarApAltitudeRef, 109, "autopilot altitude reference")                      \
  X(VarApGlideslopeLock, 111, "autopilot glideslope mode")                      \
  X(VarApApproachLock, 112, "autopilot approach mode")                          \
  X(VarApBackCourseLock, 113, "autopilot back-course mode")                     \
  X(VarApVsLock, 119, "autopilot vertical-speed hold")                          \
  X(VarApVsRef, 120, "autopilot vertical-speed reference")                      \
  X(VarThrottleLever, 128, "throttle lever position")                           \
  X(VarMixtureLever, 130, "mixture lever position")                             \
  X(VarPreselectorAux, 335, "an auxiliary value, asked for and not used")     \
  X(VarSimRate, 336, "simulation rate")                                         \
  X(VarOutsideAirTemp, 350, "outside air temperature")                          \
  X(VarMarkerBeacon, 354, "marker beacon received")                             \
  X(VarAvionicsMaster, 740, "avionics power")                                   \
  X(VarBusVoltage, 752, "bus voltage")                                          \
  X(VarGpsDrivesNav, 848, "GPS steering")                                       \
  X(VarAudioCom1, 874, "audio COM1 selected")                                   \
  X(VarAudioCom2, 875, "audio COM2 selected")                                   \
  X(VarAudioComBoth, 876, "audio COM 1/2 selected")                             \
  X(VarAudioNav1, 877, "audio NAV1 selected")                                   \
  X(VarAudioNav2, 878, "audio NAV2 selected")                                   \
  X(VarAudioDme, 879, "audio DME selected")                                     \
  X(VarAudioAdf, 880, "audio ADF selected")                                     \
  X(VarAudioMarker, 881, "audio marker selected")

// Events sent through trigger_key_event, with the words INSTALL.txt gives each.
#define TALVOR_HOST_EVENTS(X)                                                   \
  X(EvtApMaster, 65580, "autopilot master")                                     \
  X(EvtElevTrimDown, 65607, "trim down")                                        \
  X(EvtElevTrimUp, 65615, "trim up")                                            \
  X(EvtApApproachHold, 65724, "autopilot approach")                             \
  X(EvtApHeadingHold, 65725, "autopilot heading")                               \
  X(EvtApBackCourseHold, 65728, "autopilot back course")                        \
  X(EvtApAltitudeHold, 65799, "autopilot altitude hold")                        \
  X(EvtApNavHoldOn, 65811, "autopilot NAV on")                                  \
  X(EvtApNavHoldOff, 65819, "autopilot NAV off")                                \
  X(EvtThrottleSet, 65820, "throttle set")                                      \
  X(EvtAudioNav1, 65842, "audio NAV1")                                          \
  X(EvtAudioNav2, 65843, "audio NAV2")                                          \
  X(EvtAudioDme, 65844, "audio DME")                                            \
  X(EvtAudioAdf, 65846, "audio ADF")                                            \
  X(EvtKohlsmanInc, 65883, "altimeter setting up")                              \
  X(EvtKohlsmanDec, 65884, "altimeter setting down")                            \
  X(EvtApAltRefInc, 65892, "altitude reference up")                             \
  X(EvtApAltRefDec, 65893, "altitude reference down")                           \
  X(EvtApVsRefInc, 65894, "vertical-speed reference up")                        \
  X(EvtApVsRefDec, 65895, "vertical-speed reference down")                      \
  X(EvtMixtureSet, 65919, "mixture set")                                        \
  X(EvtSpoiler, 66065, "spoiler")                                               \
  X(EvtApVsHold, 66099, "autopilot vertical-speed hold")                        \
  X(EvtGpsDrivesNavToggle, 66375, "GPS steering")                               \
  X(EvtAudioCom1, 66463, "audio COM1")                                          \
  X(EvtAudioCom2, 66464, "audio COM2")                                          \
  X(EvtAudioComBoth, 66465, "audio COM 1/2")                                    \
  X(EvtAudioMarker, 66477, "audio marker")

// Failure keys of the gauges' failure records, with the names a scenario
// gives them and the labels the previewer shows.
#define TALVOR_HOST_FAILURES(X) \
  X(kFailEngine, 2, "engine", "engine") \
  X(kFailPitotStatic, 3, "pitot-static", "pitot-static system") \
  X(kFailAirspeed, 6, "airspeed", "airspeed indicator") \
  X(kFailElectricalPanel, 20, "electrical-panel", "electrical panel") \
  X(kFailAvionics, 21, "avionics", "avionics")

// Help texts: numbers of the host's own help strings, which it shows while the pointer rests on
// an area. The texts are the host's; these are the ones this project's emulator shows.
#define TALVOR_HOST_HELP(X) \
  X(HelpApHeading, 0xAD87, "Autopilot heading mode (HDG)") \
  X(HelpApNav, 0xAD85, "Autopilot navigation mode (NAV)") \
  X(HelpApApproach, 0xAD83, "Autopilot approach mode (APR)") \
  X(HelpApBackCourse, 0xAD82, "Autopilot back-course mode (REV)") \
  X(HelpApAltitude, 0xAD8C, "Autopilot altitude hold (ALT)") \
  X(HelpApVs, 0xAD8A, "Autopilot vertical-speed mode (VS)") \
  X(HelpApVsRef, 0xAD94, "Autopilot vertical-speed reference") \
  X(HelpThrottle, 0xAB6C, "Throttle") \
  X(HelpMixture, 0xAB6B, "Mixture") \
  X(HelpElevatorTrim, 0xAB55, "Elevator trim") \
  X(HelpApMaster, 0xAB0E, "Autopilot on/off")

#define TALVOR_FAILURE_ENTRY(name, number, text, label) {number, text},
#define TALVOR_DEFINE_NAMED(name, number, ...) constexpr uint32_t name = number;
TALVOR_HOST_VARS(TALVOR_DEFINE_NAMED)
TALVOR_HOST_EVENTS(TALVOR_DEFINE_NAMED)
TALVOR_HOST_FAILURES(TALVOR_DEFINE_NAMED)
TALVOR_HOST_HELP(TALVOR_DEFINE_NAMED)
#undef TALVOR_DEFINE_NAMED

struct FailureKeyName {
  uint32_t key;
  const char* name;
};
struct HelpString {
  uint32_t id;
  const char* text;
};
#define TALVOR_NAMED_ENTRY(name, number, text) {number, text},
constexpr FailureKeyName kFailureKeys[] = {TALVOR_HOST_FAILURES(TALVOR_FAILURE_ENTRY)};
constexpr HelpString kHelpTexts[] = {TALVOR_HOST_HELP(TALVOR_NAMED_ENTRY)};
#undef TALVOR_NAMED_ENTRY
#undef TALVOR_FAILURE_ENTRY

// Units as used: clock tokens 3..7 in hours, minutes, seconds (whole parts shown; a negative UTC
// hour is taken plus 24); altitude in metres; Kohlsman in millibars (75) and inches of mercury
// (76); the references in feet and feet per minute; lever positions 0..16383, the units of
// EvtThrottleSet and EvtMixtureSet; sim rate 1.0 at normal speed; outside air temperature x 256
// gives degrees Celsius; marker beacon 1 outer, 2 middle, 3 inner; avionics master 1.0 on; bus
// voltage in volts; on-ground nonzero on the ground.

// The named variable holding the host's GPS record.
constexpr const char* kGpsDataName = "FS2002 GPS DATA";
// The record's ground speed is in metres per second; the gauges show knots.
constexpr double kKnotsPerMetrePerSecond = 1.943844;
