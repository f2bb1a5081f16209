/*
 * Loads the optional <stem>.names file that sits beside a module and answers lookups of element
 * places and area boxes by gauge and name. ReadBeside finds and reads the file, Parse splits
 * tab-separated lines into one element map and one area map for each gauge, and the const lookups
 * search those maps. The maps are keyed by name, so every listing comes out in alphabetical order,
 * and AreaAt picks the alphabetically first of any overlapping areas.
 */
#include "emulator/panel/names.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>


namespace talvor {

ModuleNames ModuleNames::ReadBeside(const std::string& module_path) {
  if (module_path.empty()) return {};  // no module runs: nothing to name
  std::string stem = module_path;
  const size_t dot = stem.find_last_of('.');
  const size_t slash = stem.find_last_of("/\\");
  // The extension is dropped only when the last dot comes after the last slash: "a/b.dll" gives
  // "a/b.names", while "dir.v2/mod" gives "dir.v2/mod.names".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  const std::string path = stem + ".names";
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives empty names with an empty file().
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text, path);
}

ModuleNames ModuleNames::Parse(const std::string& text, const std::string& file) {
  ModuleNames names;
  names.file_ = file;
  std::istringstream lines(text);
  std::string line;
  // n counts blank and '#' lines too, so error messages carry the file's real line numbers.
  for (int n = 1; std::getline(lines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    // Every tab starts a new field and empty fields are kept, so a doubled tab gives five fields
    // and the line fails.
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    const auto fail = [&](const std::string& what) {
      throw std::runtime_error(file + ":" + std::to_string(n) + ": " + what);
    };
    if (fields.size() != 4 || fields[0].empty() || fields[3].empty()) {
      fail("expected GAUGE<tab>element<tab>N<tab>NAME or GAUGE<tab>area<tab>X Y W H<tab>NAME");
    }
    Gauge& g = names.gauges_[fields[0]];
    char extra = 0;
    if (fields[1] == "element") {
      int index = 0;
      // A return value of 1 means nothing follows the number: "3x" also fills extra, returns 2,
      // and fails.
      if (std::sscanf(fields[2].c_str(), "%d%c", &index, &extra) != 1 || index < 1) fail("element: expected a place from 1");
      if (!g.elements.emplace(fields[3], index).second) fail("the name '" + fields[3] + "' given twice");
    } else if (fields[1] == "area") {
      PIXBOX b{};
      // X and Y may be negative, but width and height must be positive; trailing text is rejected
      // as it is for elements.
      if (std::sscanf(fields[2].c_str(), "%d %d %d %d%c", &b.x, &b.y, &b.w, &b.h, &extra) != 4 || b.w <= 0 ||
          b.h <= 0) {
        fail("area: expected X Y W H, the width and height above 0");
      }
      if (!g.areas.emplace(fields[3], b).second) fail("the name '" + fields[3] + "' given twice");
    } else {
      fail("expected element or area, got '" + fields[1] + "'");
    }
    // Each map already refuses its own duplicates, so a count above 1 can only mean the name sits
    // in both maps.
    if (g.elements.count(fields[3]) + g.areas.count(fields[3]) > 1) {
      fail("the name '" + fields[3] + "' names both an element and an area");
    }
  }
  return names;
}

std::optional<int> ModuleNames::Element(const std::string& gauge, const std::string& name) const {
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return std::nullopt;
  const auto it = g->second.elements.find(name);
  if (it == g->second.elements.end()) return std::nullopt;
  return it->second;
}

std::optional<PIXBOX> ModuleNames::Area(const std::string& gauge, const std::string& name) const {
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return std::nullopt;
  const auto it = g->second.areas.find(name);
  if (it == g->second.areas.end()) return std::nullopt;
  return it->second;
}

// Linear search; if two names share a place, the alphabetically first one is returned.
std::string ModuleNames::ElementName(const std::string& gauge, int index) const {
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return "";
  for (const auto& [name, i] : g->second.elements) {
    if (i == index) return name;
  }
  return "";
}

std::vector<std::string> ModuleNames::NamesOf(const std::string& gauge) const {
  std::vector<std::string> out = AreaNames(gauge);
  for (std::string& e : ElementNames(gauge)) out.push_back(std::move(e));
  return out;
}

std::vector<std::string> ModuleNames::AreaNames(const std::string& gauge) const {
  std::vector<std::string> out;
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return out;
  for (const auto& a : g->second.areas) out.push_back(a.first);
  return out;
}

std::vector<std::string> ModuleNames::ElementNames(const std::string& gauge) const {
  std::vector<std::string> out;
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return out;
  for (const auto& e : g->second.elements) out.push_back(e.first);
  return out;
}

std::string ModuleNames::AreaAt(const std::string& gauge, int x, int y) const {
  const auto g = gauges_.find(gauge);
  if (g == gauges_.end()) return "";
  for (const auto& [name, b] : g->second.areas) {
    // The right and bottom edges are computed in 64 bits, so a box near INT_MAX cannot overflow.
    if (x >= b.x && y >= b.y && int64_t{x} < int64_t{b.x} + b.w && int64_t{y} < int64_t{b.y} + b.h) return name;
  }
  return "";
}

}  // namespace talvor
