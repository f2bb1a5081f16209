// The side panel's controls: what the page shows of the aircraft and the
// host's values, and how a value the page sets is applied.
#include "emulator/serve/serve_internal.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/panel/variables.h"

namespace talvor {

// The list is built once, on the first call, and shared by every Previewer. Each getter and setter
// takes the Previewer as an argument, so no entry holds state of its own.
const std::vector<Previewer::Control>& Previewer::Controls() {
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
    const HostVariable v = VariableByName(name).value();
    return number(std::move(key), std::move(label), v.unit, min, max, step,
                  {[v](Previewer& p) { return json(ReadVariable(*p.session_, v)); },
                   [v](Previewer& p, const json& value) { WriteVariable(*p.session_, v, value.get<double>()); }});
  };
  // The list is initialised once even if several threads call at once, as C++ guarantees for a
  // function-local static.
  static const std::vector<Control> controls = [&] {
    std::vector<Control> c;
    {
      Control t;
      t.key = "avionics-master", t.label = "Avionics master", t.kind = "toggle";
      // The getter returns a JSON boolean, and the setter writes 1 or 0. PostControl has already
      // checked that the value is a boolean.
      t.get = [](Previewer& p) { return p.session_->Get(VarAvionicsMaster) != 0; };
      t.set = [](Previewer& p, const json& v) { p.session_->Set(VarAvionicsMaster, v.get<bool>() ? 1.0 : 0.0); };
      c.push_back(t);
    }
    c.push_back(variable("altitude-ft", "Altitude", "altitude-ft", -1000, 60000, 100));
    c.push_back(variable("airspeed-kt", "Airspeed", "VarAirspeed", 0, 400, 1));
    c.push_back(variable("throttle", "Throttle", "VarThrottleLever", 0, 16383, 1));
    // Ground speed goes through the aircraft model and SetAircraftGroundSpeed rather than a single
    // variable.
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
        p.model_.set_manual_vertical_speed_fpm(0);
        // The altitude is set in metres from the field elevation in feet, and vertical speed is
        // zeroed first.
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
      // The select's options pair each stored whole number with its label, matching the 0..3 range
      // below.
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
        // Each field is floored, and % 100 keeps it at two digits, so "HH:MM:SS" always fits the
        // 16-byte buffer.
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
        // The offset is local minus zulu in minutes, kept within 0..1439. Offsets over 720 become
        // negative hours. Local 09:30 with zulu 14:30 gives 570 - 870 = -300, then 1140, which
        // becomes (1140 - 1440) / 60 = -5 hours.
        const int offset = ((minutes(VarClockHour, VarClockMinute) - minutes(VarZuluHour, VarZuluMinute)) % 1440 + 1440) % 1440;
        // The fixed positions are valid because CheckTime has already checked the string's format.
        p.session_->SetTime(std::stoi(s.substr(0, 2)), std::stoi(s.substr(3, 2)), std::stoi(s.substr(6, 2)),
                            offset > 720 ? (offset - 1440) / 60.0 : offset / 60.0);
      };
      c.push_back(t);
    }
    {
      Control t;
      t.key = "update", t.label = "Update", t.kind = "output";
      // This control is display-only: it has no setter, and PostControl refuses writes to it.
      t.get = [](Previewer& p) { return json(p.session_->UpdateCount()); };
      c.push_back(t);
    }
    return c;
  }();
  return controls;
}

}  // namespace talvor
