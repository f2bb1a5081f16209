// Module checks: a file opened as a gauge module only when it exports the
// import table with the host's entry and a gauge table of the expected
// version, and that table ends.
#include "emulator/panel/session_state.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "emulator/load/module_loader.h"
#include "host/records.h"

namespace talvor {

namespace {

// The gauge walk throws when a 1024th gauge appears, so at most 1023 gauges are accepted.
constexpr size_t kMaxGauges = 1024;
// Entries past the 256th are never examined, even when no zero id has been reached.
constexpr size_t kMaxImportEntries = 256;

}  // namespace

// The import entry, linkage and gauge pointers all come from m.file's symbols and are returned
// together with it.
OpenedModule OpenModule(const std::string& module_path, bool private_copy) {
  OpenedModule m;
  m.file = std::make_unique<ModuleFile>(module_path, private_copy);
  auto* imports = static_cast<IMPORT_ENTRY*>(m.file->Symbol("ImportTable"));
  auto* linkage = static_cast<GAUGE_LINKAGE*>(m.file->Symbol("Linkage"));
  // When both symbols are missing, the message names ImportTable.
  if (imports == nullptr || linkage == nullptr) {
    throw std::runtime_error("not a gauge module: " + module_path + " exports no " +
                             (imports == nullptr ? "ImportTable" : "Linkage"));
  }
  // The scan stops at the first zero id; the first entry with the host's id is used.
  for (size_t i = 0; i < kMaxImportEntries && imports[i].id != 0; ++i) {
    if (imports[i].id == kImportHostPanelsId) {
      m.import_entry = &imports[i];
      break;
    }
  }
  if (m.import_entry == nullptr) {
    throw std::runtime_error("not a gauge module: " + module_path + ": ImportTable has no entry " +
                             Hex(kImportHostPanelsId));
  }
  // Both the module id and the version must match exactly; any other version is refused.
  if (linkage->module_id != kLinkageModuleId || linkage->version != kLinkageVersion) {
    throw std::runtime_error("not a gauge module: " + module_path + ": Linkage has module id " +
                             Hex(linkage->module_id) + " and version " + Hex(linkage->version) + " (expected " +
                             Hex(kLinkageModuleId) + " and " + Hex(kLinkageVersion) + ")");
  }
  // The current count is passed as the index, so each pass asks for the next gauge, and a null one
  // ends the table.
  for (GAUGEHDR* g = LinkageGauge(linkage, 0); g != nullptr; g = LinkageGauge(linkage, m.gauges.size())) {
    if (m.gauges.size() == kMaxGauges - 1) {
      throw std::runtime_error("not a gauge module: " + module_path + ": Linkage's gauge table has no end");
    }
    m.gauges.push_back(g);
  }
  // The linkage is stored only after every check has passed.
  m.linkage = linkage;
  return m;
}
}  // namespace talvor
