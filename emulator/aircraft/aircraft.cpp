/*
 * Connects the flight model to a session. AircraftVars passes variables through, except that it
 * reports the throttle as 0 while the engine failure holds. Each update steps the model, then
 * writes its ground speed into the GPS record in metres per second.
 */
#include "emulator/aircraft/aircraft.h"

#include <algorithm>
#include <cmath>

#include "emulator/panel/session.h"
#include "host/catalogue.h"

namespace talvor {

double AircraftVars::Get(uint32_t token) const {
  if (token == VarThrottleLever && session_.FailureHolds(kFailEngine)) return 0;
  return session_.Get(token);
}

void AircraftVars::Set(uint32_t token, double value) { session_.Set(token, value); }

double KnotsToGpsMps(double knots) { return knots / kKnotsPerMetrePerSecond * (1 + 1e-12); }

void FlyOneUpdate(FlightModel& model, VariableStore& vars, PanelHost& session) {
  const double rate = session.Get(VarSimRate);
  // Example: sim rate 4 gives 4/18 s per update. Rates are capped at 128, and a non-finite or
  // non-positive rate gives 0 s, which freezes the model.
  const double seconds = (std::isfinite(rate) && rate > 0 ? std::min(rate, 128.0) : 0.0) / kUpdateHz;
  model.Step(vars, seconds);
  session.SetGroundSpeed(KnotsToGpsMps(model.ground_speed_kt()));
}

void SetAircraftGroundSpeed(FlightModel& model, VariableStore& vars, PanelHost& session, double knots) {
  model.set_ground_speed_kt(vars, knots);
  session.SetGroundSpeed(KnotsToGpsMps(model.ground_speed_kt()));
}

}  // namespace talvor
