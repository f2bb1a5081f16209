// Names for what a person clicks and sees ("HDG", "VS knob up", "HDG light",
// "needle"), for the emulator's scenarios and previewer. A gauge writes them
// once, beside its records: TALVOR_NAMES(MyGauge, gauge::Named(MyNeedle.header,
// "needle"), gauge::Named(MyTestPress, "TEST")), an element by its record, a
// mouse area by the function it calls. They are never part of the module:
// built without TALVOR_GAUGE_NAMES the list is nothing; the names tool
// (release/gauge_names.cpp) builds the gauges' sources with it and writes
// jovTalvor.names beside the module, which the emulator reads when present.
#pragma once

#include "host/records.h"

namespace gauge {

struct Name {
  const ELEMENT_HEADER* element;  // an element, or null
  MOUSE_FUNCTION area;            // the child area that calls it, or null
  const char* name;
};

constexpr Name Named(const ELEMENT_HEADER& element, const char* name) { return {&element, nullptr, name}; }
constexpr Name Named(MOUSE_FUNCTION area, const char* name) { return {nullptr, area, name}; }

#if defined(TALVOR_GAUGE_NAMES)
// Files a gauge's names with the names tool as the program starts.
struct NameList {
  NameList(const GAUGEHDR* gauge, const Name* names, int count);
};
#define TALVOR_NAMES(header, ...)                                                          \
  namespace {                                                                              \
  const gauge::Name header##NameTable[] = {__VA_ARGS__};                                   \
  const gauge::NameList header##Names(&header, header##NameTable,                          \
                                      sizeof header##NameTable / sizeof header##NameTable[0]); \
  }
#else
#define TALVOR_NAMES(header, ...)
#endif

}  // namespace gauge
