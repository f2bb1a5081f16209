// Side-panel controls: what the page shows and may set.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/serve/serve.h"

namespace talvor {

struct Previewer::Control {
  std::string key, label, unit, kind;  // kind: number, toggle, select, time, output
  double min = 0, max = 0, step = 0;
  std::vector<std::pair<std::string, std::string>> options;
  std::function<nlohmann::json(Previewer&)> get;
  // Applies a validated value (simulation side).
  std::function<void(Previewer&, const nlohmann::json&)> set;
};

}  // namespace talvor
