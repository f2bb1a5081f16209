// The panel as the pages see it: instances, element records, mouse areas,
// the failures offered, and the description /api/panel gives.
#include "emulator/serve/layout.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "emulator/files/text.h"
#include "emulator/panel/elements.h"
#include "emulator/panel/mouse.h"
#include "emulator/panel/sounds.h"
#include "emulator/serve/controls.h"
#include "emulator/serve/replies.h"
#include "host/records.h"

namespace talvor {

// Puts the first key alone, " and " before the last and ", " before any other. For keys 2, 3 and 6
// the loop gives "2", then ", 3", then " and 6".
std::string FailureKeysInWords() {
  std::string out;
  const size_t n = std::size(kFailures);
  for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(kFailures[i].key);
  return out;
}

// Takes a double because the key comes as a JSON number; it must equal a key exactly once
// converted, so 2.5 or 2.0001 matches none.
bool IsFailureKey(double key) {
  return std::any_of(std::begin(kFailures), std::end(kFailures), [key](const FailureLabel& f) { return f.key == key; });
}

namespace {

// One record per element, in the order the gauge's records list them; ElementNames relies on this
// order, taking record k-1 as element number k.
std::vector<ElementRecord> ElementRecords(const GaugeRecords& gauge) {
  std::vector<ElementRecord> records;
  for (const GaugeRecords::Element& e : gauge.elements) records.push_back({e.image_flags, e.failures});
  return records;
}

// A gauge's mouse areas as /api/panel lists them, a clickable one with its
// name where the names give its box one.
json MouseAreas(const GaugeRecords& records, const InstanceInfo& info, const ModuleNames& names) {
  json areas = json::array();
  // Boxes are laid out against the instance's face size, so the areas are in face coordinates, not
  // panel pixels.
  const MouseList list = ReadMouseList(records.mouse.data(), info.face_width, info.face_height);
  for (const MouseNode& node : list.nodes) {
    json a = {{"type", node.entry->type},
              {"box", {node.x, node.y, node.w, node.h}},
              {"depth", node.depth},
              {"cursor", node.entry->cursor},
              {"help_id", node.entry->help_id},
              {"flags", node.entry->flags}};
    // A tooltip is given only when the node has a tooltip entry and that entry's function carries
    // tooltip text.
    if (node.tooltip && node.tooltip->function.tooltip) a["tooltip"] = node.tooltip->function.tooltip;
    // Only child areas get names. A name goes with an area when its box matches the area's box
    // exactly in all four numbers; if several names match, the last one in AreaNames order is
    // kept.
    if (node.entry->type == kMouseChild) {
      for (const std::string& n : names.AreaNames(info.gauge)) {
        const std::optional<PIXBOX> b = names.Area(info.gauge, n);
        if (b->x == node.x && b->y == node.y && b->w == node.w && b->h == node.h) a["name"] = AsUtf8(n);
      }
    }
    areas.push_back(std::move(a));
  }
  return areas;
}

}  // namespace

// Any exception from reading the names file is caught here, so a missing or broken names file
// leaves an empty ModuleNames instead of stopping the previewer.
ModuleNames PreviewNames(const std::string& module_path) {
  try {
    return ModuleNames::ReadBeside(module_path);
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: the previewer shows no names: " << e.what() << "\n";
    return {};
  }
}

// Takes one snapshot per instance: infos_[i] and records_[i] describe the same instance. Neither
// changes size later, so an index stays valid until a new PanelLayout is built.
PanelLayout::PanelLayout(const PanelHost& session, ModuleNames names) : names_(std::move(names)) {
  const int n = session.InstanceCount();
  for (int i = 0; i < n; ++i) {
    const InstanceInfo info = session.Info(i);
    infos_.push_back(info);
    records_.push_back(ElementRecords(session.Records(info.gauge)));
  }
}

size_t PanelLayout::size() const {
  return infos_.size();
}

// Checks the bound before indexing, so a stale index from a page gets 404 rather than undefined
// access.
InstanceInfo PanelLayout::info(int instance) const {
  if (instance < 0 || static_cast<size_t>(instance) >= infos_.size())
    throw RequestError(404, "gauge " + std::to_string(instance) + " is no longer on the panel");
  return infos_[static_cast<size_t>(instance)];
}

// Text of 1 to 9 digits is read as an index; 9 digits always fits an int. Any other text is
// matched exactly against the gauge names. A numeric text is never tried as a name, so with two
// gauges "3" is refused even if a gauge is named "3".
int PanelLayout::Resolve(const std::string& text) const {
  const int n = static_cast<int>(infos_.size());
  if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int instance = std::stoi(text);
    if (instance < n) return instance;
  } else {
    for (int i = 0; i < n; ++i)
      if (infos_[static_cast<size_t>(i)].gauge == text) return i;
  }
  std::string names;
  // The error lists every instance as "0 name, 1 name". The echoed text is cut to 100 characters.
  for (int i = 0; i < n; ++i) names += (i ? ", " : "") + std::to_string(i) + " " + infos_[static_cast<size_t>(i)].gauge;
  throw RequestError(404, "unknown gauge '" + text.substr(0, 100) + "'; the panel has " + (n ? names : "no gauges"));
}

// The index is the position in infos_, which is the number Resolve and info accept. Mouse areas
// are read again from the session's records on each call.
json PanelLayout::Gauges(const PanelHost& session) const {
  json gauges = json::array();
  for (size_t i = 0; i < infos_.size(); ++i) {
    const InstanceInfo& info = infos_[i];
    gauges.push_back({{"index", i},
                      {"name", info.gauge},
                      {"window", info.window},
                      {"line", info.line},
                      {"parameter", AsUtf8(info.parameter)},
                      {"x", info.x},
                      {"y", info.y},
                      {"w", info.width},
                      {"h", info.height},
                      {"face_w", info.face_width},
                      {"face_h", info.face_height},
                      {"areas", MouseAreas(session.Records(info.gauge), info, names_)},
                      {"element_names", ElementNames(i)}});
  }
  return gauges;
}

// Measured from the origin: the right and bottom edges furthest out. For gauges at x 10 with width
// 100 and at x 200 with width 50, w is 250. With no instances it is {0, 0}.
std::pair<int, int> PanelLayout::Extent() const {
  int w = 0, h = 0;
  for (const InstanceInfo& info : infos_) {
    w = std::max(w, info.x + info.width);
    h = std::max(h, info.y + info.height);
  }
  return {w, h};
}

// Names are replaced first so that MouseAreas below uses the new ones. The records of each
// existing instance are overwritten in place, while infos_ and the instance count stay unchanged.
// The returned array is indexed by instance.
json PanelLayout::ReadModule(const PanelHost& session, ModuleNames names) {
  names_ = std::move(names);
  json areas = json::array();
  for (size_t i = 0; i < infos_.size(); ++i) {
    const GaugeRecords records = session.Records(infos_[i].gauge);
    records_[i] = ElementRecords(records);
    areas.push_back(MouseAreas(records, infos_[i], names_));
  }
  return areas;
}

// Element numbers start at 1 for the names file, so k runs from 1 to the record count, giving one
// entry per record.
json PanelLayout::ElementNames(size_t instance) const {
  json out = json::array();
  const std::string& gauge = infos_[instance].gauge;
  for (size_t k = 1; k <= records_[instance].size(); ++k) out.push_back(AsUtf8(names_.ElementName(gauge, static_cast<int>(k))));
  return out;
}

// Indexes infos_ without a check, so the instance must already have passed info or Resolve.
std::string PanelLayout::AreaName(int instance, int x, int y) const {
  return names_.AreaAt(infos_[static_cast<size_t>(instance)].gauge, x, y);
}

// The names are fixed by the host's constants, so each call builds the same object.
json HostNames() {
  // Keyed by the number as text, as JSON keys are.
  const auto key = [](auto number) { return std::to_string(number); };
  return {{"element_kinds",
           {{key(kElementStatic), "static"},
            {key(kElementIcon), "icon"},
            {key(kElementNeedle), "needle"},
            {key(kElementString), "string"},
            {key(kElementSlider), "slider"}}},
          // The entries a page draws; an end marker is none of them.
          {"area_types", {{key(kMouseParent), "parent"}, {key(kMouseChild), "child"}, {key(kMouseUser), "tooltip"}}},
          {"cursors",
           {{key(kCursorNone), "none"}, {key(kCursorUpArrow), "up-arrow"}, {key(kCursorDownArrow), "down-arrow"}, {key(kCursorHand), "hand"}}},
          {"image_flags", {{key(kImageTransparent), "transparent"}, {key(kImageErase), "erase"}}}};
}

json Previewer::DescribePanel() const {
  const PanelWindow window = session_->Window();
  const auto [extent_w, extent_h] = layout_->Extent();
  // Keeps only the low 24 bits and writes six lower-case hex digits: 0x12FF8040 becomes "#ff8040".
  // The buffer holds '#', six digits and the terminator.
  const auto colour = [](uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return std::string(text);
  };
  const std::string background = colour(window.background_rgb);
  // Every window and canvas of the panel, which the page opens and closes
  // over the main panel, and the gauges that do not run, named with why.
  json windows = json::array();
  // Lists every window the session has, not just the main one, so the page can show any of them.
  for (int w = 0; w < session_->WindowCount(); ++w) {
    const PanelWindow pw = session_->WindowAt(w);
    // A position or size the window does not give becomes null rather than a made-up pair.
    const auto pair = [](bool has, double a, double b) { return has ? json::array({a, b}) : json(nullptr); };
    windows.push_back({{"index", w},
                       {"name", pw.name},
                       {"title", AsUtf8(pw.title)},
                       {"ident", AsUtf8(pw.ident)},
                       {"width", pw.width},
                       {"height", pw.height},
                       {"background", colour(pw.background_rgb)},
                       {"canvas", pw.canvas},
                       {"visible", pw.visible},
                       {"created", pw.created},
                       {"position", pw.position},
                       {"window_pos", pair(pw.has_window_pos, pw.pos_x, pw.pos_y)},
                       {"window_size", pair(pw.has_window_size, pw.size_x, pw.size_y)},
                       {"line", pw.line},
                       {"picture", AsUtf8(pw.picture)},
                       {"night_picture", AsUtf8(pw.night_picture)}});
  }
  json placeholders = json::array();
  for (const PlaceholderInfo& p : session_->Placeholders()) {
    placeholders.push_back({{"window", p.window},
                            {"module", AsUtf8(p.module)},
                            {"name", AsUtf8(p.gauge)},
                            {"why", AsUtf8(p.why)},
                            {"x", p.x},
                            {"y", p.y},
                            {"w", p.width},
                            {"h", p.height},
                            {"line", p.line},
                            {"parameter", AsUtf8(p.parameter)}});
  }
  json warnings = json::array();
  for (const std::string& w : session_->PanelWarnings()) warnings.push_back(AsUtf8(w));
  json controls = json::array();
  // min, max and step are added only for number controls, and options only when there are any.
  for (const Control& c : Controls()) {
    json j = {{"key", c.key}, {"label", c.label}, {"unit", c.unit}, {"kind", c.kind}};
    if (c.kind == "number") j.update({{"min", c.min}, {"max", c.max}, {"step", c.step}});
    if (!c.options.empty()) j["options"] = c.options;
    controls.push_back(std::move(j));
  }
  json failures = json::array();
  for (const FailureLabel& failure : kFailures) {
    const uint32_t key = failure.key;
    json f = {{"key", key}, {"label", failure.label}};
    // No gauge shows it (the levers keep working): the previewer's aircraft does.
    if (key == kFailEngine) f["effect"] = "no thrust: the airspeed falls as with the throttle closed";
    failures.push_back(std::move(f));
  }
  // The sound files the module names, as found in the sound folder: one the
  // page cannot play is named here, so that silence is not taken for the
  // module's doing. The files are the user's and are left as they are.
  json sound_files = json::array();
  // A sound folder set in the options overrides the one the session reports.
  const std::string sound_dir = options_.sound_dir.empty() ? session_->SoundDir() : options_.sound_dir;
  for (const SoundFile& sound : BuiltinSounds()) {
    const std::string path = (std::filesystem::path(sound_dir) / sound.name).string();
    std::error_code ec;
    // The error_code overload means a path that cannot be checked counts as missing instead of
    // throwing.
    const bool found = std::filesystem::exists(path, ec);
    // A file is playable only when it exists and SoundFileProblem finds nothing wrong with it.
    const std::string problem = found ? SoundFileProblem(path) : "is missing";
    sound_files.push_back({{"name", sound.name}, {"path", path}, {"playable", problem.empty()}, {"problem", problem}});
  }
  // When the panel window gives no positive size, Extent's size of the gauges is used instead.
  return {{"title", AsUtf8(window.title)},
          {"width", window.width > 0 ? window.width : extent_w},
          {"height", window.height > 0 ? window.height : extent_h},
          {"background", background},
          {"main", session_->MainWindow()},
          {"windows", std::move(windows)},
          {"placeholders", std::move(placeholders)},
          {"warnings", std::move(warnings)},
          {"gauges", layout_->Gauges(*session_)},
          {"controls", std::move(controls)},
          {"failures", std::move(failures)},
          {"sound_files", std::move(sound_files)},
          {"host", HostNames()}};
}

}  // namespace talvor
