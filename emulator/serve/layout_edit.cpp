// Editing the panel file's layout from the page: the gauge lines as the page
// edits them (GET /api/layout), the edit written into the file
// (POST /api/layout), and the file read again after it changed behind the
// page's back (POST /api/layout/reload). The file is written through
// PanelEdit: only the lines the edit changes, whole or not at all, a backup
// beside it, and never over a file that changed since it was read.
#include "emulator/serve/layout_edit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/files/output_file.h"
#include "emulator/files/text.h"
#include "emulator/panel/panel_edit.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"
#include "emulator/serve/replies.h"
#include "emulator/serve/watch.h"

namespace talvor {

namespace {

// Returns the file name without its folder or last extension: "dir/name.ext" gives "name".
std::string FileStem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Text the page sent (UTF-8) as the file's Latin-1; RequestError for a
// character Latin-1 lacks.
std::string Latin1(const std::string& utf8) {
  // ASCII bytes pass through unchanged. A two-byte sequence with lead byte C2 or C3 covers U+0080
  // to U+00FF, which is exactly Latin-1's upper half: "é" (C3 A9) gives (0x03<<6)|0x29 = 0xE9. Any
  // other non-ASCII byte, including longer sequences, is refused with 400.
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      ++i;
    } else {
      throw RequestError(400, "a gauge's name must be Latin-1 text");
    }
  }
  return out;
}

// The window's units (size_mm, as the session reads a file without it) and
// pixels per unit, as the session placed its gauges.
struct Units {
  // width and height are in the file's units; sx and sy are the number of pixels per unit.
  int width = 0, height = 0;
  double sx = 1, sy = 1;
};

// A window with no width in the file is measured in pixels, at scale 1. With a width but no
// height, the height follows the shown aspect ratio: width 200 shown at 400x300 gives height
// round(200*300/400) = 150 and scale 2 on both axes. sy falls back to sx when either height is
// zero.
Units UnitsOf(const PanelWindowConfig& c, const PanelWindow& shown) {
  Units u;
  u.width = c.width;
  u.height = c.height;
  const int pw = shown.width, ph = shown.height;
  if (c.width == 0) {
    u.width = pw;
    u.height = ph;
  } else if (c.height == 0 && pw > 0) {
    u.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(c.width) * ph / pw)));
  }
  u.sx = u.width > 0 && pw > 0 ? static_cast<double>(pw) / u.width : 1.0;
  u.sy = u.height > 0 && ph > 0 ? static_cast<double>(ph) / u.height : u.sx;
  return u;
}

// The module text a new line of ours is written with: as the file already
// writes it, else the running module's file name.
std::string OurModuleText(const PanelHost& session, const PanelConfig& config, const std::string& module_path) {
  // The lines that produced running instances are collected. The first of them in file order gives
  // the module text, so a new line is spelled the same way the file already spells it.
  std::set<int> ours;
  for (int i = 0; i < session.InstanceCount(); ++i) ours.insert(session.Info(i).line);
  for (const PanelWindowConfig& w : config.windows)
    for (const PanelGauge& g : w.gauges)
      if (ours.count(g.line)) return g.module;
  return FileStem(module_path);
}

// Maps each file line to its running instance or to its placeholder, so each gauge line can say
// whether it runs and at what size.
json DescribeLayout(const PanelHost& session, const PanelFile& file, const std::string& module_path) {
  const PanelConfig& config = file.config;
  std::map<int, int> instance_of, placeholder_of;  // file line -> index
  for (int i = 0; i < session.InstanceCount(); ++i) instance_of[session.Info(i).line] = i;
  const std::vector<PlaceholderInfo> placeholders = session.Placeholders();
  for (size_t i = 0; i < placeholders.size(); ++i) placeholder_of[placeholders[i].line] = static_cast<int>(i);

  json windows = json::array();
  json lines = json::array();
  const int shown_windows = session.WindowCount();
  // Only windows that are both in the file and shown by the session are described; any beyond the
  // session's count are left out.
  for (size_t wi = 0; wi < config.windows.size() && static_cast<int>(wi) < shown_windows; ++wi) {
    const PanelWindowConfig& c = config.windows[wi];
    const Units u = UnitsOf(c, session.WindowAt(static_cast<int>(wi)));
    windows.push_back({{"index", wi},
                       {"section", AsUtf8(c.section)},
                       {"title", AsUtf8(c.title)},
                       {"canvas", c.kind == PanelWindowConfig::Kind::kCanvas},
                       {"size_mm", {u.width, u.height}},
                       {"pixels_per_unit", {u.sx, u.sy}}});
    for (const PanelGauge& g : c.gauges) {
      const auto instance = instance_of.find(g.line);
      const auto placeholder = placeholder_of.find(g.line);
      // The size the line gives, or the one it is drawn at (in units).
      int w = g.width, h = g.height;
      json face = nullptr;
      if (instance != instance_of.end()) {
        const InstanceInfo info = session.Info(instance->second);
        // Converts drawn pixels back to units: 150 px at sx 2 gives 75, never less than 1.
        if (w <= 0) w = std::max(1, static_cast<int>(std::lround(info.width / u.sx)));
        if (h <= 0) h = std::max(1, static_cast<int>(std::lround(info.height / u.sy)));
        face = {info.face_width, info.face_height};
      } else if (placeholder != placeholder_of.end()) {
        const PlaceholderInfo& p = placeholders[static_cast<size_t>(placeholder->second)];
        if (w <= 0) w = std::max(1, static_cast<int>(std::lround(p.width / u.sx)));
        if (h <= 0) h = std::max(1, static_cast<int>(std::lround(p.height / u.sy)));
      }
      // "sized" reports whether the line itself gives a width. A line that neither runs nor is a
      // placeholder still gets w and h of at least 1. "face" stays null except for running
      // instances.
      lines.push_back({{"line", g.line},
                       {"window", wi},
                       {"section", AsUtf8(c.section)},
                       {"number", g.number},
                       {"name", AsUtf8(g.module + "!" + g.gauge)},
                       {"x", g.x},
                       {"y", g.y},
                       {"w", std::max(1, w)},
                       {"h", std::max(1, h)},
                       {"sized", g.width > 0},
                       {"parameter", AsUtf8(g.parameter)},
                       {"ours", instance != instance_of.end()},
                       {"instance", instance != instance_of.end() ? instance->second : -1},
                       {"placeholder", placeholder != placeholder_of.end() ? placeholder->second : -1},
                       {"face", face}});
    }
  }
  // Our gauges, as a new line would name them, with the size one gets.
  const std::string module_text = OurModuleText(session, config, module_path);
  json gauges = json::array();
  // Every gauge the session can place, named as a new line would write it. A gauge whose default
  // size throws is left out.
  for (const std::string& name : session.GaugeNames()) {
    try {
      const PanelHost::GaugeSize size = session.DefaultSize(name);
      gauges.push_back({{"name", AsUtf8(module_text + "!" + name)},
                        {"w", size.width},
                        {"h", size.height},
                        {"face", {size.face_width, size.face_height}}});
    } catch (const std::exception&) {
      // A gauge whose face does not decode cannot be placed: not offered.
    }
  }
  // The revision must come back with POST /api/layout; a different one gets a 409.
  return {{"editable", true},
          {"file", AsUtf8(config.path)},
          {"revision", file.revision},
          {"windows", std::move(windows)},
          {"lines", std::move(lines)},
          {"gauges", std::move(gauges)}};
}

// Truncates toward zero whatever NumberField returns.
int IntField(const json& edit, const char* name, int lo, int hi) {
  return static_cast<int>(NumberField(edit, name, lo, hi));
}

// A whole number in range, or nothing when the field is absent or null.
std::optional<int> OptionalInt(const json& edit, const char* name, int lo, int hi) {
  const auto it = edit.find(name);
  if (it == edit.end() || it->is_null()) return std::nullopt;
  const int v = IntField(edit, name, lo, hi);
  // Refuses fractions: 3.5 becomes 3 above, and 3 != 3.5 gives 400.
  if (v != it->get<double>()) throw RequestError(400, std::string("'") + name + "' must be a whole number");
  return v;
}

// Absent or null counts as missing here, unlike OptionalInt.
int WholeField(const json& edit, const char* name, int lo, int hi) {
  const std::optional<int> v = OptionalInt(edit, name, lo, hi);
  if (!v) throw RequestError(400, std::string("'") + name + "' must be a number");
  return *v;
}

// Sections are compared in their UTF-8 form, as the page sees them, but the file's own Latin-1
// spelling is returned. The first match wins, and the error echoes at most 40 characters.
std::string SectionField(const json& edit, const PanelConfig& config) {
  const auto it = edit.find("window");
  if (it == edit.end() || !it->is_string()) throw RequestError(400, "'window' must name a window's section");
  const std::string section = it->get<std::string>();
  for (const PanelWindowConfig& w : config.windows)
    if (AsUtf8(w.section) == section) return w.section;
  throw RequestError(400, "no section [" + section.substr(0, 40) + "] in " + config.path);
}

// The page's edit, applied to the file's bytes as read: each gauge line of
// the file at most once (moved, sized, removed or taken to another window),
// and new lines of our gauges.
void ApplyEdits(PanelEdit& edit, const json& edits, const PanelConfig& config, const std::set<std::string>& offered) {
  // Edits are applied in list order. gauge_lines is every gauge line in the file, and seen makes
  // sure each is touched at most once. Added gauges take no line, so any number of them may be
  // added.
  if (!edits.is_array()) throw RequestError(400, "'edits' must be a list");
  std::set<int> gauge_lines, seen;
  for (const PanelWindowConfig& w : config.windows)
    for (const PanelGauge& g : w.gauges) gauge_lines.insert(g.line);
  constexpr int kPos = PanelLimits::kPosition, kSide = PanelLimits::kSide;
  for (const json& e : edits) {
    if (!e.is_object()) throw RequestError(400, "each edit must be an object");
    if (e.contains("add")) {
      // A non-string name becomes "" and so fails the check against the offered names. The name is
      // compared in UTF-8 and written in Latin-1. For an added gauge, w and h may each be given or
      // left out on its own.
      const std::string name = e["add"].is_string() ? e["add"].get<std::string>() : "";
      if (!offered.count(name)) throw RequestError(400, "'add' must name one of the module's gauges as /api/layout lists them");
      const std::string written = Latin1(name);
      edit.AddGauge(SectionField(e, config), written, WholeField(e, "x", -kPos, kPos), WholeField(e, "y", -kPos, kPos),
                    OptionalInt(e, "w", 1, kSide), OptionalInt(e, "h", 1, kSide));
      continue;
    }
    // Line numbers are taken from 1 to 2^30.
    const int line = WholeField(e, "line", 1, 1 << 30);
    if (!gauge_lines.count(line)) throw RequestError(400, "line " + std::to_string(line) + " of " + config.path + " is no gauge line");
    if (!seen.insert(line).second) throw RequestError(400, "line " + std::to_string(line) + " is edited twice");
    // "remove": false does not remove the line; the edit is then handled as a move.
    if (e.contains("remove") && BoolField(e, "remove")) {
      edit.RemoveGauge(line);
      continue;
    }
    // A move needs x and y. w and h must both be given or both left out, so a line is never half
    // resized.
    const int x = WholeField(e, "x", -kPos, kPos), y = WholeField(e, "y", -kPos, kPos);
    const std::optional<int> w = OptionalInt(e, "w", 1, kSide), h = OptionalInt(e, "h", 1, kSide);
    if (w.has_value() != h.has_value()) throw RequestError(400, "'w' and 'h' go together");
    edit.MoveGauge(line, x, y, w, h);
    // The position is set first, then the line is taken to the named section with that same
    // position.
    if (e.contains("window")) edit.MoveGaugeToSection(line, SectionField(e, config), x, y);
  }
}

}  // namespace

// Each path returns a PanelFile. An empty path gives an error with no given path; a file that
// fails to read keeps the given path along with the message.
std::unique_ptr<PanelFile> ReadPanelFile(const std::string& given) {
  if (given.empty()) {
    auto file = std::make_unique<PanelFile>();
    file->error = "this previewer was started without a panel file";
    return file;
  }
  try {
    return EditablePanelFile(given, ReadPanelConfig(given));
  } catch (const std::exception& e) {
    auto file = std::make_unique<PanelFile>();
    file->given = given;
    file->error = e.what();
    return file;
  }
}

// The config is kept even when the bytes cannot be read; the error then marks the file as not
// editable. These bytes are the baseline PostLayout compares the disk against.
std::unique_ptr<PanelFile> EditablePanelFile(const std::string& given, PanelConfig config) {
  auto file = std::make_unique<PanelFile>();
  file->given = given;
  file->config = std::move(config);
  try {
    file->bytes = PanelEdit::Read(file->config.path).OriginalBytes();
  } catch (const std::exception& e) {
    file->error = e.what();
  }
  return file;
}

// The work runs through Execute and writes into the shared response. When Execute reports false,
// the reply is 503 with kNotCarriedOut.
HttpResponse Previewer::GetLayout() {
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out] {
        if (!panel_file_ || !panel_file_->error.empty()) {
          *out = Json(200, {{"editable", false}, {"why", panel_file_ ? panel_file_->error : "no panel file"}});
          return;
        }
        *out = Json(200, DescribeLayout(*session_, *panel_file_, options_.module_path));
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostLayout(const HttpRequest& r) {
  const json body = ParseObject(r);
  const bool reload = r.path == "/api/layout/reload";
  // A reload needs no edits, but both routes need the revision. Its limit of 9e15 stays below
  // 2^53, so the double holds the integer exactly when compared below.
  if (!reload && !body.contains("edits")) throw RequestError(400, "'edits' must be a list");
  const double revision = NumberField(body, "revision", 0, 9e15);
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, &body, reload, revision] {
        PanelFile* file = panel_file_.get();
        if (!file || !file->error.empty()) {
          *out = Error(409, "the layout cannot be edited: " + (file ? file->error : std::string("no panel file")));
          return;
        }
        // A page holding an older revision must fetch the layout again. The "reason" field tells
        // this 409 apart from the "changed" one.
        if (revision != static_cast<double>(file->revision)) {
          *out = Json(409, {{"error", "the panel was read again since this page read it; reload the layout"},
                            {"reason", "revision"}});
          return;
        }
        // The catches run in this order: PanelChanged gives 409 "changed", RequestError keeps its
        // own status, PanelError gives 400, and anything else gives 500.
        try {
          if (reload) {
            // ReloadPanelHere replaces panel_file_, which is why the reply reads the new revision
            // through panel_file_ and not through file.
            const std::string error = ReloadPanelHere();
            if (!error.empty()) throw PanelError(error);
            *out = Json(200, {{"revision", panel_file_->revision}, {"file", AsUtf8(panel_file_->config.path)}});
            return;
          }
          // Built with the same module text as DescribeLayout, so the names match the list the
          // page was given.
          std::set<std::string> offered;
          const std::string module_text = OurModuleText(*session_, file->config, options_.module_path);
          for (const std::string& name : session_->GaugeNames()) offered.insert(AsUtf8(module_text + "!" + name));
          // The edit starts from the bytes read with this revision, not from the disk.
          PanelEdit edit = PanelEdit::FromBytes(file->bytes, file->config.path);
          ApplyEdits(edit, body["edits"], file->config, offered);
          const std::vector<int> changed = edit.ChangedLines();
          // An edit that changes nothing leaves the file, its backup and the revision as they are.
          if (changed.empty() && edit.Bytes() == file->bytes) {
            *out = Json(200, {{"file", AsUtf8(file->config.path)}, {"changed_lines", json::array()}, {"written", json::array()},
                              {"backup", nullptr}, {"revision", file->revision}});
            return;
          }
          // Refused before anything runs when the file changed behind our back.
          std::string on_disk;
          try {
            // A file that can no longer be read is reported as changed, giving a 409 rather than a
            // 400.
            on_disk = PanelEdit::Read(file->config.path).OriginalBytes();
          } catch (const PanelError& e) {
            throw PanelChanged(std::string(e.what()) + " (gone since the previewer read it)");
          }
          if (on_disk != file->bytes) throw PanelChanged(file->config.path + " changed on disk since the previewer read it");
          // A file that does not read is not written.
          ParsePanelConfig(edit.Bytes(), file->config.path);
          // Copied now, because the reload below replaces what file points to.
          const std::string path = file->config.path, before = file->bytes;
          const PanelEdit::Written written = edit.Write(path);
          // Taken up as any save of the file is, which reads it again for
          // the next edit (`file` is then gone). One that does not run is
          // put back as it was, whole, and the old layout runs on.
          const std::string error = ReloadPanelHere();
          if (!error.empty()) {
            try {
              // Puts the old bytes back whole, and then tells the watch about this write through
              // Taken.
              WriteWholeFile(path, before.data(), before.size(), "panel file");
            } catch (const std::exception& e) {
              *out = Error(500, error + "; the saved file could not be put back (" + e.what() + "): it is as saved, " +
                                    "and the file as it was is in " + written.backup);
              return;
            }
            if (panel_watch_) panel_watch_->Taken();
            *out = Error(400, error + "; the file was put back as it was");
            return;
          }
          json written_lines = json::array();
          // Each changed line is returned with its new text, taken from the edit as written.
          for (int n : written.changed_lines) written_lines.push_back({{"line", n}, {"text", AsUtf8(edit.LineText(n))}});
          *out = Json(200, {{"file", AsUtf8(path)},
                            {"backup", AsUtf8(written.backup)},
                            {"changed_lines", written.changed_lines},
                            {"written", written_lines},
                            {"revision", panel_file_->revision}});
        } catch (const PanelChanged& e) {
          *out = Json(409, {{"error", std::string(e.what()) + "; nothing was written"}, {"reason", "changed"}});
        } catch (const RequestError& e) {
          *out = Error(e.status(), e.what());
        } catch (const PanelError& e) {
          *out = Error(400, std::string(e.what()) + "; nothing was written");
        } catch (const std::exception& e) {
          *out = Error(500, std::string(e.what()) + "; nothing was written");
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

}  // namespace talvor
