// The previewer's aircraft flown over a Session: what `serve` does before
// each update, and what a scenario's `aircraft on` replays, so that a
// recorded session runs the same flight update for update.
#pragma once

#include <cstdint>

#include "emulator/aircraft/flight_model.h"

namespace talvor {

class PanelHost;

// The host's update cycle: 18 updates a simulated second at sim rate 1.
inline constexpr double kUpdateHz = 18.0;

// The variables as the aircraft reads them: a failed engine gives no thrust,
// so the model flies as with the throttle closed while the lever stays put.
class AircraftVars : public VariableStore {
 public:
  explicit AircraftVars(PanelHost& session) : session_(session) {}
  double Get(uint32_t token) const override;
  void Set(uint32_t token, double value) override;

 private:
  PanelHost& session_;
};

// Knots to the GPS record's metres per second. The hair above the exact
// factor makes a whole number of knots read back whole, not one less, where
// it is truncated.
double KnotsToGpsMps(double knots);

// One update's flight, before the Session's update: the model advanced by
// the simulated time of an update at the host's sim rate, and the GPS
// record's ground speed set from it.
void FlyOneUpdate(FlightModel& model, VariableStore& vars, PanelHost& session);

// Sets the model's ground speed (as the previewer's side panel does) and the
// GPS record with it.
void SetAircraftGroundSpeed(FlightModel& model, VariableStore& vars, PanelHost& session, double knots);

}  // namespace talvor
