// The side panel's controls: what the page shows of the aircraft and the
// host's values, how a value the page sets is applied, and the failures it
// sets.
#include "emulator/serve/controls.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/panel/host_state.h"
#include "emulator/panel/variables.h"
#include "emulator/script/recorder.h"
#include "emulator/script/scenario.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/replies.h"
#include "host/catalogue.h"

namespace talvor {

// Builds the control table on the first call, inside a function-local static, and returns that
// same vector on every later call. A Control pointer taken from it, as PostControl takes one,
// therefore stays valid for the life of the program.
const std::vector<Previewer::Control>& Previewer::Controls() {
  // Packs a getter and setter pair into a Control of kind "number", with the range and step that
  // PostControl checks a posted value against.
  auto number = [](std::string key, std::string label, std::string unit, double min, double max, double step,
                   std::pair<std::function<json(Previewer&)>, std::function<void(Previewer&, const json&)>> io) {
    Control c;
    c.key = std::move(key), c.label = std::move(label), c.unit = std::move(unit), c.kind = "number";
    c.min = min, c.max = max, c.step = step;
    c.get = io.first, c.set = io.second;
    return c;
  };
  // A host variable in its unit, as the variables table names and converts it.
  auto variable = [&number](std::string key, std::string label, std::string_view name, double min, double max,
                            double step) {
    // The name must be in the variables table. Otherwise value() throws during the static's
    // initialisation, and that first Controls() call fails.
    const HostVariable v = VariableByName(name).value();
    // The unit shown is the table's unit for the variable, so the control reads and writes in the
    // same unit that ReadVariable and WriteVariable convert to.
    return number(std::move(key), std::move(label), v.unit, min, max, step,
                  {[v](Previewer& p) { return json(ReadVariable(*p.session_, v)); },
                   [v](Previewer& p, const json& value) { WriteVariable(*p.session_, v, value.get<double>()); }});
  };
  static const std::vector<Control> controls = [&] {
    std::vector<Control> c;
    {
      Control t;
      t.key = "avionics-master", t.label = "Avionics master", t.kind = "toggle";
      // Any nonzero value of the token reads as on, and setting the control writes exactly 1.0 or
      // 0.0.
      t.get = [](Previewer& p) { return p.session_->Get(VarAvionicsMaster) != 0; };
      t.set = [](Previewer& p, const json& v) { p.session_->Set(VarAvionicsMaster, v.get<bool>() ? 1.0 : 0.0); };
      c.push_back(t);
    }
    c.push_back(variable("altitude-ft", "Altitude", "altitude-ft", -1000, 60000, 100));
    c.push_back(variable("airspeed-kt", "Airspeed", "VarAirspeed", 0, 400, 1));
    c.push_back(variable("throttle", "Throttle", "VarThrottleLever", 0, 16383, 1));
    // Ground speed is read from the model and set through SetAircraftGroundSpeed, which takes the
    // model, the variables and the session, rather than by a single variable write.
    c.push_back(number("ground-speed-kt", "Ground speed", "kt", 0, 600, 1,
                       {[](Previewer& p) { return json(p.model_.ground_speed_kt()); },
                        [](Previewer& p, const json& v) {
                          SetAircraftGroundSpeed(p.model_, *p.vars_, *p.session_, v.get<double>());
                        }}));
    c.push_back(number("vertical-speed-fpm", "Vertical speed", "ft/min", -6000, 6000, 100,
                       {[](Previewer& p) { return json(p.model_.vertical_speed_fpm()); },
                        [](Previewer& p, const json& v) { p.model_.set_manual_vertical_speed_fpm(v.get<double>()); }}));
    {
      Control t;
      t.key = "on-ground", t.label = "On ground", t.kind = "toggle";
      t.get = [](Previewer& p) { return p.session_->Get(VarOnGround) != 0; };
      // Putting the aircraft down puts it on the field; lifting it off puts
      // it 1000 ft above.
      t.set = [](Previewer& p, const json& v) {
        const double field_ft = p.model_.settings().field_elevation_ft;
        const bool down = v.get<bool>();
        // The manual vertical speed is zeroed before the altitude jump, so the aircraft is left at
        // the new height with no climb or descent set. For example, a field at 500 ft lifted off
        // gives AltitudeMetresForFeet(1500).
        p.model_.set_manual_vertical_speed_fpm(0);
        p.session_->Set(VarAltitudeMeters, AltitudeMetresForFeet(field_ft + (down ? 0 : 1000)));
        p.session_->Set(VarOnGround, down ? 1 : 0);
      };
      c.push_back(t);
    }
    c.push_back(variable("bus-voltage", "Bus voltage", "VarBusVoltage", 0, 40, 0.1));
    c.push_back(variable("oat-c", "Outside air temp.", "oat-c", -80, 60, 1));
    {
      Control t;
      t.key = "marker-beacon", t.label = "Marker beacon", t.kind = "select";
      // The option values are strings, but the setter takes a number. PostControl accepts only
      // whole numbers from min 0 to max 3.
      t.options = {{"0", "none"}, {"1", "outer"}, {"2", "middle"}, {"3", "inner"}};
      t.min = 0, t.max = 3, t.step = 1;
      t.get = [](Previewer& p) { return p.session_->Get(VarMarkerBeacon); };
      t.set = [](Previewer& p, const json& v) { p.session_->Set(VarMarkerBeacon, v.get<double>()); };
      c.push_back(t);
    }
    c.push_back(variable("sim-rate", "Simulation rate", "VarSimRate", 0, 128, 0.25));
    {
      Control t;
      t.key = "time", t.label = "Local time", t.kind = "time";
      t.get = [](Previewer& p) {
        char buf[16];
        // Each field is floored, and % 100 keeps it to two digits, so "HH:MM:SS" plus its
        // terminator (9 bytes) always fits in buf.
        auto whole = [&](uint32_t token) { return static_cast<int>(std::floor(p.session_->Get(token))); };
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", whole(VarClockHour) % 100, whole(VarClockMinute) % 100,
                      whole(VarClockSecond) % 100);
        return json(buf);
      };
      t.set = [](Previewer& p, const json& v) {
        const std::string s = v.get<std::string>();
        // Keep the UTC offset the clocks have.
        auto minutes = [&](uint32_t h, uint32_t m) {
          return static_cast<int>(std::floor(p.session_->Get(h))) * 60 + static_cast<int>(std::floor(p.session_->Get(m)));
        };
        // This is local time minus UTC in minutes, wrapped into 0..1439. For example, local 02:00
        // and UTC 23:00 give 120 - 1380 = -1260, and ((-1260 % 1440) + 1440) % 1440 = 180, which
        // is +3 h.
        const int offset = ((minutes(VarClockHour, VarClockMinute) - minutes(VarZuluHour, VarZuluMinute)) % 1440 + 1440) % 1440;
        // The offsets 0, 3 and 6 rely on CheckTime having passed the string first. An offset above
        // 720 minutes counts as behind UTC: local 18:00 and UTC 23:00 wrap to 1140, which gives
        // (1140 - 1440) / 60 = -5 h.
        p.session_->SetTime(std::stoi(s.substr(0, 2)), std::stoi(s.substr(3, 2)), std::stoi(s.substr(6, 2)),
                            offset > 720 ? (offset - 1440) / 60.0 : offset / 60.0);
      };
      c.push_back(t);
    }
    {
      Control t;
      t.key = "update", t.label = "Update", t.kind = "output";
      // This control has no setter, so PostControl refuses any value posted for kind "output".
      t.get = [](Previewer& p) { return json(p.session_->UpdateCount()); };
      c.push_back(t);
    }
    return c;
  }();
  return controls;
}


namespace {

// A time of day "HH:MM:SS" as a JSON string.
void CheckTime(const json& value) {
  // A value that is not a string becomes empty and fails the length test below.
  const std::string s = value.is_string() ? value.get<std::string>() : "";
  // The bounds and digit tests come before stoi, so stoi only ever sees two digits.
  auto two = [&](size_t at, int max) {
    return at + 2 <= s.size() && std::isdigit(static_cast<unsigned char>(s[at])) &&
           std::isdigit(static_cast<unsigned char>(s[at + 1])) && std::stoi(s.substr(at, 2)) <= max;
  };
  // For example, "24:00:00" fails two(0, 23), and "9:00:00" fails the length of 8.
  if (!(s.size() == 8 && s[2] == ':' && s[5] == ':' && two(0, 23) && two(3, 59) && two(6, 59)))
    throw RequestError(400, "'value' must be a time of day HH:MM:SS");
}

}  // namespace

HttpResponse Previewer::PostControl(const HttpRequest& r) {
  json body = ParseObject(r);
  auto key_it = body.find("key");
  if (key_it == body.end() || !key_it->is_string()) return Error(400, "'key' must be a control or variable name");
  const std::string key = key_it->get<std::string>();
  if (!body.contains("value")) return Error(400, "missing 'value'");
  const json value = body["value"];

  const Control* control = nullptr;
  // This is a linear scan, and it keeps the last control whose key matches.
  for (const Control& c : Controls())
    if (c.key == key) control = &c;
  std::function<void()> apply;
  if (control) {
    if (control->kind == "output") return Error(400, "'" + key + "' is shown, not set");
    if (control->kind == "toggle" && !value.is_boolean()) return Error(400, "'value' of " + key + " must be true or false");
    if (control->kind == "time") CheckTime(value);
    if (control->kind == "number" || control->kind == "select") {
      // The value is read with the control's own min and max as bounds. A select is also required
      // to be whole, so 1.5 for the marker beacon is refused.
      const double v = NumberField(body, "value", control->min, control->max);
      if (control->kind == "select" && v != std::floor(v)) return Error(400, "'value' of " + key + " must be a whole number");
    }
    // The Control pointer points into the static table and stays valid. The JSON value is captured
    // by copy, so the lambda does not depend on the request once Execute runs it.
    apply = [this, control, value] {
      RecordControl(control->key, control->key == "ground-speed-kt", [&] { control->set(*this, value); });
    };
  } else {
    // Beyond the side panel's controls, the names a scenario's `set` takes.
    // A token number counts only where the table names it: any other number
    // would set a variable that nothing reads.
    const std::optional<HostVariable> var = VariableByName(key);
    // The key is cut to 100 characters before it goes into the message.
    if (!var || !var->named) return Error(404, UnknownVariableMessage(key.substr(0, 100)));
    // Clock tokens with no conversion are refused here, so that the clocks are set only through
    // the "time" control.
    if (var->conversion == Conversion::kNone && HostState::IsClockToken(var->token))
      return Error(400, "the clock variables follow the host's clock: set 'time' instead");
    const double v = NumberField(body, "value", -1e15, 1e15);
    if (var->conversion == Conversion::kGpsGroundSpeed) {
      // The previewer's model owns the ground speed: through it, as the side panel's field goes.
      apply = [this, key, v] {
        RecordControl(key, true, [&] {
          // The value is scaled by kKnotsPerMetrePerSecond before it reaches
          // SetAircraftGroundSpeed, which the side panel's "kt" field also feeds.
          SetAircraftGroundSpeed(model_, *vars_, *session_, v * kKnotsPerMetrePerSecond);
        });
      };
    } else {
      apply = [this, key, var, v] { RecordControl(key, false, [&] { WriteVariable(*session_, *var, v); }); };
    }
  }
  // Execute runs the lambda elsewhere, so the response goes through a shared pointer. An exception
  // from apply becomes a 400 with its message, and a false result from Execute becomes a 503.
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([out, apply] {
        try {
          apply();
          *out = Ok();
        } catch (const std::exception& e) {
          *out = Error(400, e.what());
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostFailure(const HttpRequest& r) {
  const json body = ParseObject(r);
  // The key is whole and at most 1e9 once the checks below pass, so the cast to uint32_t keeps its
  // value.
  const double key = NumberField(body, "key", 0, 1e9);
  const bool on = BoolField(body, "on");
  if (key != std::floor(key) || !IsFailureKey(key))
    return Error(400, "unknown failure key; the panel offers " + FailureKeysInWords());
  const uint32_t k = static_cast<uint32_t>(key);
  if (!Execute([this, k, on] {
        session_->SetFailure(k, on);
        // The failure is recorded only when a recorder exists, and in the same Execute call that
        // sets it.
        if (recorder_) recorder_->Failure(k, on);
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

}  // namespace talvor
