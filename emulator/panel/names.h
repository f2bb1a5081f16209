// The names a module's gauges give their elements and mouse areas, read from
// <module>.names beside the module file when there is one (the native build
// writes jovTalvor.names; the module itself carries no names).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/records.h"

namespace talvor {

class ModuleNames {
 public:
  // The names beside `module_path` (<dir>/<stem>.names); none when that file
  // is absent. Throws std::runtime_error naming the file and line of a line
  // it cannot read.
  static ModuleNames ReadBeside(const std::string& module_path);
  static ModuleNames Parse(const std::string& text, const std::string& file);

  // An element's place in drawing order (from 1), an area's box in face pixels.
  std::optional<int> Element(const std::string& gauge, const std::string& name) const;
  std::optional<PIXBOX> Area(const std::string& gauge, const std::string& name) const;
  // The element's name at a place in drawing order, "" for none.
  std::string ElementName(const std::string& gauge, int index) const;
  // A gauge's names, for messages: areas, then elements.
  std::vector<std::string> NamesOf(const std::string& gauge) const;
  std::vector<std::string> AreaNames(const std::string& gauge) const;
  std::vector<std::string> ElementNames(const std::string& gauge) const;
  // The name of the area whose box holds (x, y), "" for none (the first
  // by name where boxes overlap).
  std::string AreaAt(const std::string& gauge, int x, int y) const;
  const std::string& file() const { return file_; }

 private:
  struct Gauge {
    std::map<std::string, int> elements;
    std::map<std::string, PIXBOX> areas;
  };
  std::map<std::string, Gauge> gauges_;
  std::string file_;
};

}  // namespace talvor
