// The scenario runner as the verbs see it: the session it opens on first
// use, what the module sent since the last expectation, and the previewer's
// aircraft once `aircraft on` has run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/aircraft/aircraft.h"
#include "emulator/aircraft/flight_model.h"
#include "emulator/panel/module_output.h"
#include "emulator/panel/names.h"
#include "emulator/panel/session.h"
#include "emulator/script/scenario.h"

namespace talvor {

class Runner {
 public:
  Runner(const Scenario& scenario, const ScenarioOptions& options) : scenario_(scenario), options_(options) {}

  // Every step in order; see RunScenario.
  void Run();

  // "file:line: what" as a ScenarioFailure.
  [[noreturn]] void Fail(const std::string& what) const;
  // The session, opened with the default module on first use.
  Session& S();
  const ScenarioOptions& options() const { return options_; }

  // A panel file relative to the scenario's folder; the first one opens the
  // session with the module its gauges name.
  void LoadPanel(const std::string& file);
  // N updates, the aircraft flown before each, traced when asked.
  void RunUpdates(int64_t n);
  // The session's count of updates done, now or when it opens (a panel
  // line after this one opens it).
  void SetUpdatesDone(uint64_t n);
  // What the module sent: kept for the next expectation and traced.
  void Collect();
  // A picture of the panel, relative to the snapshot folder.
  void Snapshot(const std::string& file);

  // The previewer's aircraft, flying from `aircraft on` on.
  void StartAircraft();
  FlightModel& aircraft() { return *aircraft_; }
  AircraftVars& aircraft_vars() { return *aircraft_vars_; }

  // A step's position: its X Y, or the centre of the area it names.
  PIXPOINT Position(const ScenarioStep& s);
  // A step's element: its index, or the element it names.
  int ElementIndex(const ScenarioStep& s);

  std::string tooltip;             // what the latest `tooltip` showed
  std::vector<SentEvent> events;   // since the last `expect events`
  std::vector<PlayedSound> sounds; // since the last `expect sounds`

 private:
  void Open(const std::string& module_path);
  const ModuleNames& Names();
  // `what`: "area" or "element".
  std::string UnknownName(const std::string& gauge, const std::string& name, const std::string& what);

  const Scenario& scenario_;
  const ScenarioOptions& options_;
  std::unique_ptr<Session> session_;
  ModuleNames names_;  // of the session's module, from the names file beside it
  std::unique_ptr<FlightModel> aircraft_;  // after `aircraft on`
  std::unique_ptr<AircraftVars> aircraft_vars_;
  int line_ = 0;
  uint64_t updates_done_ = 0;  // for a session not yet open
};

}  // namespace talvor
