/*
 * Holds the emulated host's variable table, its two clocks and a raw GPS record, and resolves
 * sound names to files. Values live in a map that the constructor fills with defaults. Clock
 * tokens are never stored; they are computed from a local tick count and a fixed UTC offset, both
 * in 1/18 s ticks, and Tick() advances the count one step per update. The GPS record is a byte
 * array whose first four bytes hold its size and whose ground speed is copied in and out at a
 * fixed offset. GpsRecordAt hides the record until a chosen update.
 */
#include "emulator/panel/host_state.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/files/files.h"
#include "emulator/panel/variables.h"
#include "host/catalogue.h"

namespace talvor {

namespace {

constexpr int64_t kTicksPerSecond = 18;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;

// C++ % keeps the dividend's sign, so a negative remainder is shifted up a day: -1 becomes
// 1555199.
int64_t Wrap(int64_t ticks) {
  const int64_t r = ticks % kTicksPerDay;
  return r < 0 ? r + kTicksPerDay : r;
}

// A parked aircraft with its avionics on, at standard sea-level conditions.
void SetDefaults(std::unordered_map<uint32_t, double>& v) {
  v[VarAvionicsMaster] = 1.0;
  v[VarSimRate] = 1.0;
  v[VarKohlsmanHg] = 29.92;
  v[VarKohlsmanMb] = 1013.25;
  v[VarBusVoltage] = 28.0;
  v[VarOutsideAirTemp] = 15.0 / 256.0;  // x 256 gives degrees Celsius
  v[VarOnGround] = 1.0;
  v[VarMixtureLever] = 16383.0;         // full rich
}

}  // namespace

std::string ResolveSoundPath(const std::string& sound_dir, const std::string& name) {
  std::vector<std::string> parts;
  std::string part;
  // The appended separator flushes the last part. Empty parts from doubled or leading separators
  // are dropped, so "Sound\\a.wav" splits into Sound and a.wav.
  for (char c : name + "\\") {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // parts.empty() is tested first, which also covers an empty name before front() is read. A colon
  // anywhere rejects drive letters.
  if (parts.empty() || name.front() == '\\' || name.front() == '/' || name.find(':') != std::string::npos) {
    return "";
  }
  for (const std::string& p : parts) {
    if (p == "..") return "";
  }
  std::string path = sound_dir;
  size_t first = 0;
  // The first part is compared after Lower, so "SOUND\\x.wav" resolves under sound_dir. Any other
  // first part hangs off the folder above it: "Gauges\\x.wav" becomes
  // DirOf(sound_dir)/Gauges/x.wav.
  if (Lower(parts[0]) == "sound") {
    first = 1;
  } else {
    path = DirOf(sound_dir);
  }
  for (size_t i = first; i < parts.size(); ++i) path += "/" + parts[i];
  return path;
}

HostState::HostState() {
  SetDefaults(values_);
  std::memset(gps_record_, 0, sizeof gps_record_);
  // The size field is written after zeroing, so a module reading the record's first four bytes
  // sees kGpsRecordSize.
  SetGpsSizeField(kGpsRecordSize);
  SetClockFromMachine();
}

bool HostState::IsClockToken(uint32_t token) { return token >= VarClockHour && token <= VarZuluMinute; }

double HostState::Get(uint32_t token) const {
  if (IsClockToken(token)) {
    // Tokens up to VarClockSecond read the local clock and the rest read UTC. For example,
    // 1,000,000 ticks is 55555 s, which gives hour 15, minute 25 and second 55.
    const int64_t seconds = (token <= VarClockSecond ? LocalTicks() : UtcTicks()) / kTicksPerSecond;
    switch (token) {
      case VarClockHour:
      case VarZuluHour:
        return static_cast<double>(seconds / 3600);
      case VarClockMinute:
      case VarZuluMinute:
        return static_cast<double>(seconds / 60 % 60);
      default:
        return static_cast<double>(seconds % 60);
    }
  }
  const auto it = values_.find(token);
  return it == values_.end() ? 0.0 : it->second;
}

void HostState::Set(uint32_t token, double value) {
  if (IsClockToken(token)) {
    throw std::invalid_argument("token " + std::to_string(token) + " (" + TokenName(token) +
                                ") follows the emulator's clock; set the time of day instead");
  }
  values_[token] = value;
}

void HostState::SetClock(int64_t local_seconds, double utc_offset_hours, int64_t extra_ticks) {
  if (!std::isfinite(utc_offset_hours) || std::fabs(utc_offset_hours) > 24.0) {
    throw std::invalid_argument("UTC offset out of range (-24..24 hours)");
  }
  // local_seconds is reduced to under a day before the multiply by 18, and extra_ticks keeps only
  // its part below a second. Wrap then folds any negative result into the day.
  local_ticks_ = Wrap(local_seconds % 86400 * kTicksPerSecond + extra_ticks % kTicksPerSecond);
  // An offset of +5.5 h gives 5.5 x 3600 x 18 = 356400 ticks.
  offset_ticks_ = static_cast<int64_t>(std::llround(utc_offset_hours * 3600.0 * kTicksPerSecond));
}

void HostState::SetClockFromMachine() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
#if defined(_WIN32)
  localtime_s(&local, &now);
  gmtime_s(&utc, &now);
#else
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
#endif
  const int64_t local_s = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  int64_t offset_s = local_s - (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
  // Across midnight the two dates differ by a day.
  if (offset_s > 14 * 3600) offset_s -= 86400;
  // An offset past 14 hours can only come from differing dates. For example, local 00:30 against
  // UTC 23:30 gives -82800 s, which is corrected to +3600.
  if (offset_s < -14 * 3600) offset_s += 86400;
  SetClock(local_s, static_cast<double>(offset_s) / 3600.0);
}

void HostState::Tick() { local_ticks_ = Wrap(local_ticks_ + 1); }
int64_t HostState::LocalTicks() const { return local_ticks_; }
// UTC is the local ticks minus the offset, wrapped into the day.
int64_t HostState::UtcTicks() const { return Wrap(local_ticks_ - offset_ticks_); }

// Null for every update before gps_absent_until_; with the default of 0, the record is always
// present.
void* HostState::GpsRecordAt(uint64_t update) { return update < gps_absent_until_ ? nullptr : gps_record_; }

void HostState::SetGroundSpeed(double metres_per_second) {
  // memcpy stores the double into the byte array without relying on its alignment or on type
  // punning.
  std::memcpy(gps_record_ + kGpsGroundSpeedOffset, &metres_per_second, sizeof metres_per_second);
}

double HostState::GroundSpeed() const {
  double v = 0;
  std::memcpy(&v, gps_record_ + kGpsGroundSpeedOffset, sizeof v);
  return v;
}

void HostState::SetGpsSizeField(uint32_t size) { std::memcpy(gps_record_, &size, sizeof size); }

}  // namespace talvor
