/*
 * Writes trace lines as compact JSON, one object per sent event, per played sound and, for values,
 * per gauge instance, to the stream given at construction. ordered_json keeps each object's keys
 * in the order they are listed, so lines read field for field like the header's examples.
 */
#include "emulator/script/trace.h"

#include <nlohmann/json.hpp>

#include "emulator/panel/session.h"
#include "emulator/panel/variables.h"

namespace talvor {

void TraceWriter::Events(const std::vector<SentEvent>& events) {
  for (const SentEvent& e : events) {
    nlohmann::ordered_json j = {{"update", e.update}, {"event", e.event}, {"name", EventName(e.event)}, {"value", e.value}};
    out_ << j.dump() << "\n";
  }
}

void TraceWriter::Sounds(const std::vector<PlayedSound>& sounds) {
  for (const PlayedSound& s : sounds) {
    // The resolved path is left out: it differs from machine to machine.
    nlohmann::ordered_json j = {{"update", s.update}, {"sound", s.name}, {"flags", s.flags}, {"found", s.found}};
    // The replace handler puts a replacement character for invalid UTF-8 in a sound's name instead
    // of letting dump throw.
    out_ << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
}

void TraceWriter::Values(const PanelHost& session) {
  for (int i = 0; i < session.InstanceCount(); ++i) {
    nlohmann::ordered_json values = nlohmann::ordered_json::array();
    nlohmann::ordered_json drawn = nlohmann::ordered_json::array();
    // Elements are numbered from 1, the root, up to ElementCount inclusive.
    for (int e = 1; e <= session.ElementCount(i); ++e) {
      const ElementState st = session.Element(i, e);
      values.push_back(st.value);  // NaN and infinities appear as null
      // Drawn as 1 or 0 rather than true or false, matching the trace's example lines.
      drawn.push_back(st.drawn ? 1 : 0);
    }
    // The update is the session's count when Values is called, so it is right only when called
    // straight after an update, as RunUpdates does.
    nlohmann::ordered_json j = {{"update", session.UpdateCount()},
                        {"instance", i},
                        {"gauge", session.Info(i).gauge},
                        {"values", values},
                        {"drawn", drawn}};
    out_ << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
}

}  // namespace talvor
