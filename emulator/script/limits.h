// What a sane scenario stays within. A line past a limit is a parse error
// naming the file, the line and the limit, so a run's work is bounded by its
// text: no line may ask for more than a day's updates of a gauge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvor {

// Bytes in one line, its end of line aside.
inline constexpr size_t kMaxScenarioLineBytes = 4096;
// Updates one line may ask for: `run N`, the N of `hold`, the steps of `drag`
// (18 updates a simulated second: about an hour and a half).
inline constexpr int64_t kMaxScenarioLineUpdates = 100000;
// Updates in all the lines of a scenario (about fifteen simulated hours).
inline constexpr int64_t kMaxScenarioUpdates = 1000000;

// What the recorder keeps. Past the history's lines or a scenario's updates
// the history starts afresh from the host's state (said in the file and on
// the page: the gauges' own state is not reached that way); past the trace's
// bytes the live trace stops, and says so.
struct RecorderLimits {
  size_t history_lines = 200000;
  size_t trace_bytes = 64u << 20;
  int64_t updates = kMaxScenarioUpdates;
};

// Why `name` cannot be a snapshot's name, or "": a snapshot is a file name
// within the snapshot folder, never a path that leaves it (no folders, no
// drive, not "." or "..", no control bytes).
std::string SnapshotNameProblem(const std::string& name);

// "" or the message for a scenario whose lines so far ask for `total`
// updates, when that is past kMaxScenarioUpdates.
std::string ScenarioUpdatesProblem(int64_t total);

// "" or the message for a line longer than kMaxScenarioLineBytes.
std::string LineLengthProblem(size_t bytes);

}  // namespace talvor
