// Scenarios: small line-based scripts that drive a panel and check what the
// module shows and sends, for tests, users and bug reports. One command a
// line, its verb first (`run 18`, `expect var VarApVsRef 400`); the verbs,
// with their usage, are the table of verbs.cpp.
//
// '#' starts a comment; names with blanks go in double quotes. The whole
// file is parsed before anything runs; the run stops at the first failed
// expectation.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/panel/variables.h"

namespace talvor {

class TraceWriter;
struct ScenarioVerb;

// A line that cannot be parsed: "file:line: what was expected".
class ScenarioParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed expectation or an error while running: "file:line: ...".
class ScenarioFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One command. What its fields hold is its verb's: the verb parses them,
// runs them and writes them back as a line.
struct ScenarioStep {
  const ScenarioVerb* verb = nullptr;
  int line = 0;
  std::string text;            // file, gauge name, tooltip text
  std::string name;            // an area named for a position, an element for an index
  std::vector<int64_t> ints;   // coordinates, counts, index, time, key
  double number = 0;           // values, UTC offset
  bool flag = false;           // fail on; expect value hidden; expect drawn; night on
  double tolerance = 0;        // expect angle: degrees either way
  HostVariable var;
  struct Event {
    uint32_t event;
    std::optional<uint32_t> value;  // any value when absent
  };
  std::vector<Event> events;
  std::vector<std::string> sounds;

  // Whether the step's verb is `words` ("run", "expect value"); a name that
  // is no verb is a programming error (std::logic_error).
  bool Is(std::string_view words) const;
};

struct Scenario {
  std::string path;  // file name for messages; its folder anchors `panel`
  std::vector<ScenarioStep> steps;
};

// Parses a scenario's text; throws ScenarioParseError.
Scenario ParseScenario(const std::string& text, const std::string& path);
// Reads and parses a file; throws ScenarioParseError when it cannot be read.
Scenario ReadScenario(const std::string& path);

// The updates a button held by `press` (and by the previewer's page) waits
// before it repeats: a person's click lasts a few updates and stays one
// click. The first repeat comes at the 8th update held.
inline constexpr int kPressRepeatAfterUpdates = 7;

// How far `expect angle` lets a needle be from the angle it names, in
// degrees, when the line gives no tolerance: half a degree is finer than a
// person reads a dial and wider than the two builds' rounding.
inline constexpr double kAngleTolerance = 0.5;

struct ScenarioOptions {
  std::string module_path;   // for `gauge`; "" = Session::DefaultModulePath()
  std::string gauges_dir;    // for `panel`: the Gauges folder, after the panel's own; "" = the default module's
  std::string panel_module;  // for `panel`: the module that runs where the panel names it; "" = looked up
  std::ostream* notes = nullptr;  // where `panel` says which module runs; null for nowhere
  std::string snapshot_dir;  // where `snapshot` files go; "" = the current folder
  bool snapshots = true;     // false: `snapshot` lines are skipped
  std::string sound_dir;     // "" = Session::DefaultSoundDir()
  TraceWriter* trace = nullptr;
  bool trace_values = false;
};

// Runs a parsed scenario in a new Session; throws ScenarioFailure at the
// first failed expectation or error, naming the line and what was seen, and
// ScenarioParseError for a panel file that cannot be read or parsed.
void RunScenario(const Scenario& scenario, const ScenarioOptions& options);

}  // namespace talvor
