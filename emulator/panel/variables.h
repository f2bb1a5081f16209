// Names of the host's variables and events, as panel designers write them in
// scenarios and the previewer's side panel and /api/control take them, with
// each variable's unit: catalogue names (VarAvionicsMaster, EvtApHeadingHold),
// the emulator's own variables (elevator-trim, ...), plain numbers, and some
// variables in a person's units (altitude-ft, oat-c, ground-speed-mps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvor {

class PanelHost;

// How a value in a name's unit becomes the host's.
enum class Conversion {
  kNone,            // the host's own unit
  kFeet,            // feet of the host's altitude in metres
  kCelsius,         // degrees Celsius of the host's temperature (Celsius / 256)
  kGpsGroundSpeed,  // metres per second of the GPS record's ground speed (no token)
};

// A host variable as a name gives it.
struct HostVariable {
  std::string name;       // as written
  uint32_t token = 0;     // the host's variable (0 for the GPS record's ground speed)
  std::string unit;       // as a person reads it ("ft", "kt", "°C"); "" where it has none to speak of
  Conversion conversion = Conversion::kNone;
  bool named = true;      // false: a token number the table has no name for
};

// A variable by name, by a conversion's name or by decimal token number;
// nullopt for a name the table does not know.
std::optional<HostVariable> VariableByName(std::string_view name);
// "unknown variable 'NAME' (did you mean ...?)", the nearest names of the table.
std::string UnknownVariableMessage(std::string_view name);
// The value in the variable's unit (Session::Set's errors pass through).
double ReadVariable(const PanelHost& session, const HostVariable& v);
void WriteVariable(PanelHost& session, const HostVariable& v, double value);

// How a person writes `value` of `token`: by a name in their unit
// (altitude-ft 4500, oat-c -5) where that number, written back, gives this
// very double; else by the token's own name and the value as it is.
struct ReadableValue {
  HostVariable var;
  double number = 0;
};
ReadableValue Readable(uint32_t token, double value);

// A token by catalogue name, emulator name or decimal number.
std::optional<uint32_t> TokenByName(std::string_view name);
// "VarAvionicsMaster", "elevator-trim", or the number for a token without a name.
std::string TokenName(uint32_t token);
// Every token with a name (catalogue and emulator variables), in table order.
std::vector<uint32_t> NamedTokens();

// An event by catalogue name or decimal number.
std::optional<uint32_t> EventByName(std::string_view name);
// "EvtApHeadingHold", or the number for an event without a name.
std::string EventName(uint32_t event);
// "EvtApHeadingHold", or "" for an event without a name.
std::string KnownEventName(uint32_t event);
// "unknown event 'NAME' (did you mean ...?)".
std::string UnknownEventMessage(std::string_view name);

// Up to `count` of `candidates` closest to `name` by edit distance (case
// folded), closest first: for "did you mean" messages.
std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string>& candidates,
                                      size_t count = 3);

// The factor the module reads altitude with: whole feet are
// trunc(metres x 3.28083). Everything that writes the altitude in feet goes
// through AltitudeMetresForFeet, so that the feet written are the feet the
// gauges read.
inline constexpr double kFeetPerMetre = 3.28083;
// The altitude in metres that reads back as `feet` through that truncation:
// the plain quotient can land a hair short and read one foot low.
double AltitudeMetresForFeet(double feet);

}  // namespace talvor
