// The panel as the pages see it: its instances, fixed until the panel file
// is read again (a new PanelLayout then), what the module's records say of
// each element, the failures the panel offers, and the names of the host's
// numbers the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/panel/names.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"

namespace talvor {

// The failures the panel offers, as the side panel labels them.
struct FailureLabel {
  uint32_t key;
  const char* label;
};
#define TALVOR_FAILURE_LABEL(name, number, text, label) {number, label},
constexpr FailureLabel kFailures[] = {TALVOR_HOST_FAILURES(TALVOR_FAILURE_LABEL)};
#undef TALVOR_FAILURE_LABEL

// "2, 3, 6, 20 and 21": the keys the panel offers, for an error message.
std::string FailureKeysInWords();
bool IsFailureKey(double key);

// What the module's records say of an element.
struct ElementRecord {
  uint32_t image_flags = 0;
  std::vector<std::pair<uint32_t, uint32_t>> failures;  // key, action
};

class PanelLayout {
 public:
  // The instances of the session's panel and the module's records of them,
  // with the names the module's names file gives their parts.
  PanelLayout(const PanelHost& session, ModuleNames names);

  size_t size() const;
  // RequestError 404 for an instance the panel no longer has (an index a
  // page took from the layout before the panel file was read again).
  InstanceInfo info(int instance) const;
  // Per element of the instance, in drawing order.
  const std::vector<ElementRecord>& records(size_t instance) const { return records_[instance]; }

  // The instance a gauge's index or name names; RequestError 404 for none.
  int Resolve(const std::string& text) const;

  // The gauges as /api/panel lists them.
  nlohmann::json Gauges(const PanelHost& session) const;
  // The size the gauges take, for a panel window that gives none.
  std::pair<int, int> Extent() const;

  // After the module was rebuilt: its records again, and each instance's
  // mouse areas as /api/panel lists them. The instances stay as they were.
  nlohmann::json ReadModule(const PanelHost& session, ModuleNames names);
  // The names of the running module's parts, kept for a panel read again.
  const ModuleNames& names() const { return names_; }
  // The name of the area under a face point of an instance, "" for none.
  std::string AreaName(int instance, int x, int y) const;

 private:
  std::vector<InstanceInfo> infos_;
  std::vector<std::vector<ElementRecord>> records_;  // per instance
  ModuleNames names_;
  // Per element of the instance, in drawing order: its name, "" for none.
  nlohmann::json ElementNames(size_t instance) const;
};

// The names beside a module file; none, with a warning on stderr, when that
// file cannot be read (the previewer runs on without them).
ModuleNames PreviewNames(const std::string& module_path);

// The names of the host's numbers that the page shows (element kinds, mouse
// area types, cursors, image flags), so that it need not know the numbers.
nlohmann::json HostNames();

}  // namespace talvor
