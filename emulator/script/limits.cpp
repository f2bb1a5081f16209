/*
 * Checks a snapshot name, a scenario's running update total and a line's byte length, each
 * returning "" when within bounds and otherwise a message for the caller to report.
 */
#include "emulator/script/limits.h"

#include "emulator/files/text.h"

namespace talvor {

std::string SnapshotNameProblem(const std::string& name) {
  bool plain = !name.empty() && name != "." && name != "..";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // A separator, a drive colon, a byte below 0x20 or DEL makes the name unusable; "", "." and
    // ".." have already failed before the loop.
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) plain = false;
  }
  if (plain) return "";
  return "snapshot: '" + Quoted(name) +
         "' is not a file name: a snapshot is written in the snapshot folder (--snapshots), under a name without folders";
}

std::string ScenarioUpdatesProblem(int64_t total) {
  // The bound is inclusive: exactly kMaxScenarioUpdates passes, and one more fails.
  if (total <= kMaxScenarioUpdates) return "";
  return "this line brings the scenario to " + std::to_string(total) + " updates, more than the " +
         std::to_string(kMaxScenarioUpdates) + " a scenario may run";
}

std::string LineLengthProblem(size_t bytes) {
  if (bytes <= kMaxScenarioLineBytes) return "";
  return "the line is " + std::to_string(bytes) + " bytes long, more than the " +
         std::to_string(kMaxScenarioLineBytes) + " a line may have";
}

}  // namespace talvor
