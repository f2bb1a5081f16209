/*
 * Maps names to the host's variable tokens and event numbers and back, converts values between
 * host units and friendlier ones, and suggests near names for unknown ones. Two constant tables
 * drive it. kVariables is expanded from the host's variable list plus extra rows, some carrying a
 * Conversion. kEvents comes from the host's event list. Lookups try an exact table name first,
 * then a decimal number. The reverse direction takes the first plain row of a token. Readable and
 * AltitudeMetresForFeet pick converted values that map back to the stored double.
 */
#include "emulator/panel/variables.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/files/text.h"
#include "emulator/panel/own_tokens.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

// The host's units (see catalogue.h), as the previewer's side panel labels them.
constexpr const char* HostUnit(uint32_t token) {
  // Tokens not listed get an empty label.
  switch (token) {
    case VarClockHour:
    case VarZuluHour: return "h";
    case VarClockMinute:
    case VarZuluMinute: return "min";
    case VarClockSecond: return "s";
    case VarAirspeed: return "kt";
    case VarAltitudeMeters: return "m";
    case VarKohlsmanMb: return "mb";
    case VarKohlsmanHg: return "inHg";
    case VarApAltitudeRef: return "ft";
    case VarApVsRef: return "ft/min";
    case VarThrottleLever:
    case VarMixtureLever: return "0..16383";
    case VarSimRate: return "×";
    case VarOutsideAirTemp: return "°C/256";
    case VarBusVoltage: return "V";
    default: return "";
  }
}

// A name for a token, with its label and how values convert on read and write. Only kNone rows are
// the token's own names.
struct Row {
  const char* name;
  uint32_t token;
  const char* unit;
  Conversion conversion;
};

// Every name a variable goes by. The tokens' own names come first: a token's
// name is the first row naming it.
#define TALVOR_VARIABLE_ROW(name, number, ...) {#name, number, HostUnit(number), Conversion::kNone},
// altitude-ft and oat-c reuse a host token with a conversion. ground-speed-mps has token 0 and is
// served by the session's ground speed instead.
constexpr Row kVariables[] = {
    TALVOR_HOST_VARS(TALVOR_VARIABLE_ROW)
    {"elevator-trim", kTokenElevatorTrim, "", Conversion::kNone},      // -1 nose down .. +1 nose up
    {"autopilot-master", kTokenAutopilotMaster, "", Conversion::kNone},  // 0 or 1
    {"spoilers-armed", kTokenSpoilersArmed, "", Conversion::kNone},      // 0 or 1
    {"altitude-ft", VarAltitudeMeters, "ft", Conversion::kFeet},
    {"oat-c", VarOutsideAirTemp, "°C", Conversion::kCelsius},
    {"ground-speed-mps", 0, "m/s", Conversion::kGpsGroundSpeed},
};
#undef TALVOR_VARIABLE_ROW

struct NamedEvent {
  const char* name;
  uint32_t number;
};
#define TALVOR_EVENT_ROW(name, number, ...) {#name, number},
constexpr NamedEvent kEvents[] = {TALVOR_HOST_EVENTS(TALVOR_EVENT_ROW)};
#undef TALVOR_EVENT_ROW

// The host's outside air temperature is degrees Celsius / 256.
constexpr double kCelsiusPerHostUnit = 256.0;

// Accepts only a whole string of decimal digits that fits in uint32. "42" gives 42, while "",
// "4x", "-1" and "4294967296" give nothing.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Only kNone rows name a token, and the first such row wins, so converted rows never become a
// token's name.
const Row* TokenRow(uint32_t token) {
  for (const Row& r : kVariables) {
    if (r.conversion == Conversion::kNone && r.token == token) return &r;
  }
  return nullptr;
}

const NamedEvent* EventRow(uint32_t event) {
  for (const NamedEvent& e : kEvents) {
    if (e.number == event) return &e;
  }
  return nullptr;
}

// The edit distance (case folded), or any number above `limit` once it is
// sure to exceed it: a long name against many candidates costs no more than
// the closest ones need.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
  // Lengths differing by more than limit already need more than limit edits, so the work is
  // skipped.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  // An empty b costs deleting all of a.
  if (b.empty()) return a.size();
  if (b.size() <= 64) {
    // b's column of the table as bit vectors, a character of a a step
    // (Myers, in Hyyro's form for the whole of both strings): a long
    // misspelt name costs its length, not its length times each name's.
    uint64_t match[256] = {};
    // match[c] has bit j set where b[j] equals c, case folded. Bit j of the vectors below stands
    // for row j+1 of the column.
    for (size_t j = 0; j < b.size(); ++j) match[std::tolower(static_cast<unsigned char>(b[j]))] |= uint64_t{1} << j;
    const uint64_t last = uint64_t{1} << (b.size() - 1);
    // plus_v and minus_v mark cells one above or one below the cell over them; all ones is the
    // starting column 0, 1, 2 and so on. score follows the bottom cell, starting at b.size() for
    // an empty prefix of a.
    uint64_t plus_v = ~uint64_t{0}, minus_v = 0;
    size_t score = b.size();
    for (const char c : a) {
      const uint64_t eq = match[std::tolower(static_cast<unsigned char>(c))];
      const uint64_t x_v = eq | minus_v;
      const uint64_t x_h = (((eq & plus_v) + plus_v) ^ plus_v) | eq;
      uint64_t plus_h = minus_v | ~(x_h | plus_v);
      uint64_t minus_h = plus_v & x_h;
      // The bottom row's horizontal step, +1 or -1, moves the score.
      if (plus_h & last) ++score;
      if (minus_h & last) --score;
      // Shifting in a 1 makes the top cell grow by one per character of a, as row 0 of a
      // whole-string distance does.
      plus_h = (plus_h << 1) | 1;
      minus_h <<= 1;
      plus_v = minus_h | ~(x_v | plus_h);
      minus_v = plus_h & x_v;
    }
    return score;
  }
  // A longer b uses the plain one-row table: after step i, row[j] is the distance from a's first i
  // characters to b's first j.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    size_t lowest = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // Delete, insert, or substitute; substitution is free when the characters match case-folded.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      lowest = std::min(lowest, row[j]);
      diagonal = above;
    }
    if (lowest > limit) return limit + 1;  // no later row comes back under it
  }
  return row[b.size()];
}

// The suggestions from NearestNames are joined with commas into the message.
std::string Unknown(const char* what, std::string_view name, const std::vector<std::string>& names) {
  std::string nearest;
  for (const std::string& n : NearestNames(name, names)) nearest += (nearest.empty() ? "" : ", ") + n;
  return "unknown " + std::string(what) + " '" + Quoted(name) + "' (did you mean " + nearest + "?)";
}

}  // namespace

// An exact name gives its row's token, unit and conversion. A number is taken as a raw token,
// marked named with that row's unit when a plain row has it. For example, "oat-c" gives
// VarOutsideAirTemp read in °C.
std::optional<HostVariable> VariableByName(std::string_view name) {
  HostVariable v;
  v.name = std::string(name);
  for (const Row& r : kVariables) {
    if (name == r.name) {
      v.token = r.token;
      v.unit = r.unit;
      v.conversion = r.conversion;
      return v;
    }
  }
  const auto number = ParseNumber(name);
  if (!number) return std::nullopt;
  v.token = *number;
  const Row* row = TokenRow(*number);
  v.named = row != nullptr;
  if (row != nullptr) v.unit = row->unit;
  return v;
}

std::string UnknownVariableMessage(std::string_view name) {
  std::vector<std::string> names;
  for (const Row& r : kVariables) names.emplace_back(r.name);
  return Unknown("variable", name, names);
}

double ReadVariable(const PanelHost& session, const HostVariable& v) {
  switch (v.conversion) {
    // Feet are the host's metres times kFeetPerMetre. Celsius is the host value times 256, so
    // 0.078125 reads as 20 °C.
    case Conversion::kFeet: return session.Get(v.token) * kFeetPerMetre;
    case Conversion::kCelsius: return session.Get(v.token) * kCelsiusPerHostUnit;
    case Conversion::kGpsGroundSpeed: return session.GroundSpeed();
    case Conversion::kNone: break;
  }
  return session.Get(v.token);
}

void WriteVariable(PanelHost& session, const HostVariable& v, double value) {
  switch (v.conversion) {
    // Feet go through AltitudeMetresForFeet rather than a plain divide, so reading back shows at
    // least the feet written.
    case Conversion::kFeet: session.Set(v.token, AltitudeMetresForFeet(value)); return;
    case Conversion::kCelsius: session.Set(v.token, value / kCelsiusPerHostUnit); return;
    case Conversion::kGpsGroundSpeed: session.SetGroundSpeed(value); return;
    case Conversion::kNone: break;
  }
  session.Set(v.token, value);
}

ReadableValue Readable(uint32_t token, double value) {
  for (const Row& r : kVariables) {
    // Only this token's feet or Celsius rows are tried, in table order. Each tries 1 to 17
    // significant digits for the shortest decimal that converts back to exactly the stored value.
    if (r.token != token || (r.conversion != Conversion::kFeet && r.conversion != Conversion::kCelsius)) continue;
    const bool feet = r.conversion == Conversion::kFeet;
    const double in_unit = value * (feet ? kFeetPerMetre : kCelsiusPerHostUnit);
    if (!std::isfinite(in_unit)) break;
    char buf[40];
    for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, in_unit);
      const double number = std::strtod(buf, nullptr);
      const double back = feet ? AltitudeMetresForFeet(number) : number / kCelsiusPerHostUnit;
      // Bit for bit: the replay must set what the session held.
      if (std::memcmp(&back, &value, sizeof back) == 0) return {*VariableByName(r.name), number};
    }
  }
  // Neither lookup here can be empty: r.name is a table name, and TokenName gives a table name or
  // a decimal number. A non-finite value, or one no digit count matches, falls through to the raw
  // value.
  return {*VariableByName(TokenName(token)), value};
}

// Unlike VariableByName, converted names such as "altitude-ft" are not tokens here.
std::optional<uint32_t> TokenByName(std::string_view name) {
  for (const Row& r : kVariables) {
    if (r.conversion == Conversion::kNone && name == r.name) return r.token;
  }
  return ParseNumber(name);
}

std::string TokenName(uint32_t token) {
  const Row* row = TokenRow(token);
  return row != nullptr ? row->name : std::to_string(token);
}

std::vector<uint32_t> NamedTokens() {
  std::vector<uint32_t> out;
  for (const Row& r : kVariables) {
    // Each token appears once, at its first plain row; later aliases are skipped.
    if (r.conversion == Conversion::kNone && TokenRow(r.token) == &r) out.push_back(r.token);
  }
  return out;
}

std::optional<uint32_t> EventByName(std::string_view name) {
  for (const NamedEvent& e : kEvents) {
    if (name == e.name) return e.number;
  }
  return ParseNumber(name);
}

std::string EventName(uint32_t event) {
  const NamedEvent* row = EventRow(event);
  return row != nullptr ? row->name : std::to_string(event);
}

// Like EventName, but empty when the number has no name.
std::string KnownEventName(uint32_t event) {
  const NamedEvent* row = EventRow(event);
  return row != nullptr ? row->name : "";
}

std::string UnknownEventMessage(std::string_view name) {
  std::vector<std::string> names;
  for (const NamedEvent& e : kEvents) names.emplace_back(e.name);
  return Unknown("event", name, names);
}

std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string>& candidates,
                                      size_t count) {
  // The closest so far, in candidate order among equals; a candidate is
  // measured only as far as it could still enter.
  std::vector<std::pair<size_t, const std::string*>> best;
  if (count == 0) return {};
  for (const std::string& c : candidates) {
    // Once count names are held, a newcomer must beat the worst strictly, so limit is one below
    // it. SIZE_MAX - 1 keeps limit + 1 from wrapping.
    const size_t limit = best.size() < count ? SIZE_MAX - 1 : best.back().first - 1;
    // When the worst held name is an exact match, nothing can get in, so the scan stops.
    if (best.size() == count && best.back().first == 0) break;
    const size_t d = EditDistance(name, c, limit);
    if (d > limit) continue;
    // upper_bound puts the newcomer after equals, keeping candidate order among ties. With count 3
    // holding [1,2,2], a new 1 goes after the first 1; the list becomes [1,1,2,2], and its last
    // entry is dropped.
    auto at = std::upper_bound(best.begin(), best.end(), d, [](size_t v, const auto& e) { return v < e.first; });
    best.insert(at, {d, &c});
    if (best.size() > count) best.pop_back();
  }
  std::vector<std::string> out;
  for (const auto& e : best) out.push_back(*e.second);
  return out;
}

// Starts from the plain quotient and steps m away from zero, at most 8 times, until m converted
// back is no smaller in size than feet. ReadVariable then shows at least the feet asked for.
double AltitudeMetresForFeet(double feet) {
  double m = feet / kFeetPerMetre;
  // An infinite or NaN quotient is returned unchanged.
  if (!std::isfinite(m)) return m;
  const double away = feet < 0 ? -HUGE_VAL : HUGE_VAL;
  for (int i = 0; i < 8 && std::fabs(m * kFeetPerMetre) < std::fabs(feet); ++i) m = std::nextafter(m, away);
  return m;
}

}  // namespace talvor
