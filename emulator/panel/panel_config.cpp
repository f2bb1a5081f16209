/*
 * Reads a panel configuration file into a PanelConfig. A Parser walks the text one line at a time:
 * comments and blanks are stripped, then the line either opens a section (setting section_ and,
 * for window and canvas sections, pointing window_ into windows_ or canvases_) or goes through
 * Entry to the handler for the current section. Input that cannot be read throws PanelError naming
 * the file and line, while input the simulator reads differently becomes a note. Finish runs once
 * after the last line; it settles which windows exist, attaches titles, orders gauges, fills
 * config_.windows and picks the main window. ReadPanelConfig repeats the parse for each file
 * reached through [fltsim] alias= and carries notes from one file to the next.
 */
#include "emulator/panel/panel_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/panel/panel_lookup.h"

namespace talvor {

namespace {

// CR and LF are absent here because Parse has already split the text at them.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// An all-blank string gives "", because b meets e before the second loop starts.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Everything from a "//" or ";" on is a comment.
std::string StripComment(const std::string& line) {
  // The earlier of the two markers wins, so in "file=a.bmp ; x // y" the cut falls at the ';'. A
  // ';' or "//" inside a value also ends that value.
  size_t cut = line.find("//");
  const size_t semi = line.find(';');
  if (semi != std::string::npos && (cut == std::string::npos || semi < cut)) cut = semi;
  return cut == std::string::npos ? line : line.substr(0, cut);
}

// Always returns at least one piece, and every piece is trimmed: "" gives {""}, and "a,,b ," gives
// {"a", "", "b", ""}.
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    out.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// from_chars accepts a leading '-' but rejects '+' and leading blanks. A value too large for an
// int fails with result_out_of_range, and the whole string must be consumed, so "12x" fails.
bool ParseInt(const std::string& s, int* out) {
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, *out);
  return !s.empty() && ec == std::errc() && ptr == end;
}

// strtod reports overflow through errno, which is cleared first. The end check rejects trailing
// text, and isfinite rejects "inf" and "nan".
bool ParseFraction(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(s.c_str(), &end);
  return errno == 0 && end == s.c_str() + s.size() && std::isfinite(*out);
}

// "window07" -> 7; "gauge12" -> 12 for the given prefix; -1 otherwise.
int NumberedKey(const std::string& lower_key, const std::string& prefix) {
  // The key must be longer than the prefix, so a bare "window" gives -1. At most four digits are
  // accepted, so stoi cannot overflow or throw: "gauge12345" gives -1.
  if (lower_key.size() <= prefix.size() || lower_key.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string digits = lower_key.substr(prefix.size());
  if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoi(digits);
}

// %02d pads only below 10, so 3 gives "gauge03" and 123 gives "gauge123". The buffer holds any
// int.
std::string GaugeKey(int number) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "gauge%02d", number);
  return buf;
}

// The keys a window or canvas section may hold that the emulator reads or
// knows to have no bearing on its picture.
const std::set<std::string>& KnownWindowKeys() {
  // Built once and compared against lower-case keys. WindowEntry consults it only for keys it does
  // not handle itself, such as zorder or window_size_ratio, so that these pass without a warning.
  static const std::set<std::string> keys{
      "size_mm", "pixel_size", "background_color", "position", "window_pos", "window_size", "window_size_ratio",
      "visible", "ident", "zorder", "nomenu", "sizeable", "child_3d", "type", "render_3d_window", "no_luminous",
      "texture", "file", "file_1024", "file_night", "file_1024_night", "file_1024_nightlight"};
  return keys;
}

// Used once per file. Parse fills config_ and the maps from the text, and Finish turns them into
// config_.windows. window_ points at a node of windows_ or canvases_; std::map nodes stay put when
// later sections are inserted, so the pointer remains valid.
class Parser {
 public:
  explicit Parser(const std::string& file) : file_(file) {}

  // The text is taken by value, so removing the byte-order mark does not touch the caller's copy.
  // UTF-16 is caught either by its byte-order mark or by a zero second byte after a non-zero
  // first, as in "[\0W\0".
  PanelConfig Parse(std::string text) {
    config_.path = file_;
    config_.folder = DirOf(file_);
    if (text.size() > PanelLimits::kFileBytes) {
      throw PanelError(file_ + ": " + std::to_string(text.size()) + " bytes; a panel file is read up to " +
                       std::to_string(PanelLimits::kFileBytes) + " bytes");
    }
    if ((text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) ||
        (text.size() >= 2 && text[0] != '\0' && text[1] == '\0')) {
      throw PanelError(file_ + ":1: UTF-16 text: save it as ANSI or UTF-8");
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    size_t at = 0;
    while (at < text.size()) {
      // A line ends at CR LF, LF or a lone CR.
      size_t end = text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = text.size();
      // line_ counts from 1 and is advanced before Line runs, so Fail, Warn and FirstOfKey all
      // name the current line.
      ++line_;
      // The length excludes the line-end bytes.
      if (end - at > PanelLimits::kLineBytes) {
        Fail("a line of " + std::to_string(end - at) + " bytes; panel lines are read up to " +
             std::to_string(PanelLimits::kLineBytes) + " bytes ('" + Quoted(text.substr(at, 80)) + "...')");
      }
      Line(text.substr(at, end - at));
      at = end;
      // A CR LF pair is consumed as one line end. "a\r\r\nb" gives the lines "a", "", "b", and a
      // final line end does not add an empty line.
      if (at < text.size() && text[at] == '\r') {
        ++at;
        if (at < text.size() && text[at] == '\n') ++at;
      } else if (at < text.size()) {
        ++at;  // '\n'
      }
    }
    Finish();
    return config_;
  }

 private:
  // Being [[noreturn]] lets callers use Fail where they would otherwise need a return.
  [[noreturn]] void Fail(const std::string& what) const {
    throw PanelError(file_ + ":" + std::to_string(line_) + ": " + what);
  }
  void Note(int line, const std::string& what, bool will_not_appear = false) {
    config_.notes.push_back({file_, line, what, will_not_appear});
  }
  void Warn(const std::string& what) { Note(line_, what); }

  // The comment is removed before the bracket test, so "[Window00] ; main" still opens a section.
  // Only the first '=' splits the line, so a value may itself contain '=' and may be empty.
  void Line(const std::string& raw) {
    const std::string line = Trim(StripComment(raw));
    if (line.empty()) return;
    if (line.front() == '[') {
      if (line.back() != ']') {
        Fail("expected a section name in brackets, e.g. [Window00], got '" + Quoted(line) + "'");
      }
      // Blanks inside the brackets are dropped: "[ Window00 ]" opens Window00.
      OpenSection(Trim(line.substr(1, line.size() - 2)));
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) Fail("expected key=value or [Section], got '" + Quoted(line) + "'");
    Entry(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }

  // kNone holds only before the first section. kIgnored takes repeated and unknown sections, and
  // kDefaultView is recognised but its keys are dropped.
  enum class Section { kNone, kIgnored, kTitles, kWindow, kColor, kViews, kDefaultView, kFltsim };

  // keys_ and window_ are reset before anything else, so that keys in an ignored section never
  // reach the previous window. Section names are compared in lower case, and sections_seen_ keeps
  // the line of the first occurrence for the repeat note.
  void OpenSection(const std::string& name) {
    if (name.empty()) Fail("empty section name");
    const std::string lower = Lower(name);
    section_name_ = name;
    keys_.clear();
    window_ = nullptr;
    if (!sections_seen_.emplace(lower, line_).second) {
      Warn("section [" + name + "] repeated (first at line " + std::to_string(sections_seen_[lower]) +
           "); the simulator reads only the first, so this one is ignored");
      section_ = Section::kIgnored;
      return;
    }
    // The default of kIgnored is what drops the keys of any section not matched below.
    section_ = Section::kIgnored;
    const int window = NumberedKey(lower, "window");
    const int canvas = NumberedKey(lower, "vcockpit");
    if (window >= 0 || canvas >= 0) {
      // The count is checked before the insertion, so opening the 257th window or canvas section
      // fails. Repeats have already returned above, so each number is inserted only once.
      if (static_cast<int>(windows_.size() + canvases_.size()) >= PanelLimits::kWindows) {
        Fail("more than " + std::to_string(PanelLimits::kWindows) + " window and canvas sections; that is the limit");
      }
      // operator[] creates the entry. A window and a canvas with the same number live in separate
      // maps.
      PanelWindowConfig& w = window >= 0 ? windows_[window] : canvases_[canvas];
      w.kind = window >= 0 ? PanelWindowConfig::Kind::kWindow : PanelWindowConfig::Kind::kCanvas;
      w.number = window >= 0 ? window : canvas;
      w.section = name;
      w.line = line_;
      if (canvas >= 0) w.visible = false;  // shown when asked for
      window_ = &w;
      section_ = Section::kWindow;
    } else if (lower == "window titles") {
      section_ = Section::kTitles;
    } else if (lower == "color") {
      section_ = Section::kColor;
    } else if (lower == "views") {
      section_ = Section::kViews;
    } else if (lower == "default view") {
      section_ = Section::kDefaultView;
    } else if (lower == "fltsim") {
      section_ = Section::kFltsim;
    } else {
      Warn("section [" + name + "] is not used by the emulator; ignored");
    }
  }

  // The first of a key repeated in a section is the one read.
  bool FirstOfKey(const std::string& key, const std::string& lower) {
    auto [it, fresh] = keys_.emplace(lower, line_);
    if (fresh) return true;
    const bool gauge = NumberedKey(lower, "gauge") >= 0;
    Note(line_,
         "'" + Quoted(key) + "' repeated in [" + section_name_ + "] (lines " + std::to_string(it->second) + " and " +
             std::to_string(line_) + "); the simulator reads the first" + (gauge ? ", so this gauge is not shown" : ""),
         gauge);
    return false;
  }

  // Each case first filters repeats through FirstOfKey, where it applies, so a later duplicate
  // never overrides the first value.
  void Entry(const std::string& key, const std::string& value) {
    const std::string lower = Lower(key);
    switch (section_) {
      case Section::kNone:
        Warn("'" + Quoted(key) + "' before any [section]; ignored");
        return;
      case Section::kIgnored:
      case Section::kDefaultView:
        return;
      case Section::kTitles: {
        if (!FirstOfKey(key, lower)) return;
        const int n = NumberedKey(lower, "window");
        if (n < 0) {
          Warn("unknown key '" + Quoted(key) + "' in [" + section_name_ + "] ignored");
        } else {
          titles_[n] = {value, line_};
        }
        return;
      }
      case Section::kColor: {
        if (!FirstOfKey(key, lower)) return;
        // slot picks the field to fill; an unknown key leaves it null and draws a warning.
        uint32_t* slot = lower == "day" ? &config_.day_rgb
                         : lower == "night" ? &config_.night_rgb
                         : lower == "luminous" ? &config_.luminous_rgb
                                               : nullptr;
        if (slot == nullptr) {
          Warn("unknown key '" + Quoted(key) + "' in [" + section_name_ + "] ignored");
        } else {
          *slot = Rgb(key, value);
          config_.has_colors = true;
        }
        return;
      }
      // Only view_forward_windows is used. view_forward_dir and any other key are dropped without
      // a note. The idents keep their written order, which ChooseMain follows.
      case Section::kViews:
        if (!FirstOfKey(key, lower)) return;
        if (lower == "view_forward_windows" || lower == "view_forward_dir") {
          if (lower == "view_forward_windows") {
            for (const std::string& ident : SplitCommas(value)) {
              if (!ident.empty()) view_idents_.push_back(ident);
            }
          }
        }
        return;
      case Section::kFltsim:
        if (!FirstOfKey(key, lower)) return;
        // alias_ is only recorded here; ReadPanelConfig reads it after Parse returns.
        if (lower == "alias") {
          alias_ = value;
          alias_line_ = line_;
        }
        return;
      case Section::kWindow:
        if (!FirstOfKey(key, lower)) return;
        WindowEntry(key, lower, value);
        return;
    }
  }

  // window_ is non-null here, because section_ becomes kWindow only together with it.
  void WindowEntry(const std::string& key, const std::string& lower, const std::string& value) {
    PanelWindowConfig& w = *window_;
    if (const int n = NumberedKey(lower, "gauge"); n >= 0) {
      // The file-wide count is raised before the per-window check, so the 8193rd gauge line fails
      // even when its own window has room.
      if (++gauge_total_ > PanelLimits::kGauges) {
        Fail("more than " + std::to_string(PanelLimits::kGauges) + " gauge lines in the file; that is the limit");
      }
      if (static_cast<int>(w.gauges.size()) >= PanelLimits::kGaugesPerWindow) {
        Fail("more than " + std::to_string(PanelLimits::kGaugesPerWindow) + " gauges in [" + w.section +
             "]; that is the limit a window");
      }
      PanelGauge g = ParseGauge(value);
      g.number = n;
      w.gauges.push_back(std::move(g));
    } else if (lower == "size_mm" || lower == "pixel_size") {
      // Only size_mm accepts a single number, which leaves b at 0 and so a height of 0:
      // size_mm=640 gives 640 x 0, while pixel_size=640 fails. v[1] is read only when there are
      // two pieces.
      const std::vector<std::string> v = SplitCommas(value);
      int a = 0, b = 0;
      const bool one = lower == "size_mm" && v.size() == 1;
      if ((v.size() != 2 && !one) || !Whole(lower, v[0], &a) || (!one && !Whole(lower, v[1], &b)) || a <= 0 ||
          (!one && b <= 0)) {
        Fail(lower + ": expected " + (lower == "size_mm" ? "W,H or W" : "W,H") + " (positive whole numbers), got '" +
             Quoted(value) + "'");
      }
      if (a > PanelLimits::kSide || b > PanelLimits::kSide) {
        Fail(lower + "=" + Quoted(value) + ": a window is read up to " + std::to_string(PanelLimits::kSide) +
             " a side");
      }
      if (lower == "size_mm") {
        w.width = a;
        w.height = b;
        w.size_line = line_;
      } else {
        w.pixel_width = a;
        w.pixel_height = b;
      }
    } else if (lower == "position") {
      int p = 0;
      // Whole may truncate here, so "3.7" becomes 3 with a note. A number outside 0..8 draws a
      // warning and becomes 0 rather than failing.
      if (!Whole(lower, value, &p)) Fail("position: expected a whole number 0..8, got '" + Quoted(value) + "'");
      if (p < 0 || p > 8) {
        Warn("position=" + Quoted(value) + " is outside 0..8; taken as 0 (top left)");
        p = 0;
      }
      w.position = p;
    } else if (lower == "background_color") {
      w.background_rgb = Rgb(key, value);
    } else if (lower == "visible") {
      int v = 0;
      // Any non-zero whole number shows the window; 2 or -1 also draws a warning.
      if (!Whole(lower, value, &v)) Fail("visible: expected 0 or 1, got '" + Quoted(value) + "'");
      if (v != 0 && v != 1) Warn("visible=" + Quoted(value) + ": taken as 1 (shown)");
      w.visible = v != 0;
    } else if (lower == "window_pos" || lower == "window_size") {
      const std::vector<std::string> v = SplitCommas(value);
      double a = 0, b = 0;
      // The fractions are not range-checked; any finite pair is kept.
      if (v.size() != 2 || !ParseFraction(v[0], &a) || !ParseFraction(v[1], &b)) {
        Fail(lower + ": expected two fractions of the screen X,Y, got '" + Quoted(value) + "'");
      }
      if (lower == "window_pos") {
        w.has_window_pos = true;
        w.pos_x = a;
        w.pos_y = b;
      } else {
        w.has_window_size = true;
        w.size_x = a;
        w.size_y = b;
      }
    } else if (lower == "ident") {
      w.ident = value;
    } else if (lower == "texture") {
      w.texture = value;
    } else if (lower == "file" || lower == "file_1024") {
      // A 1024 variant is the one a screen of that width shows; either is the day picture.
      if (w.file.empty() || lower == "file_1024") {
        w.file = value;
        w.file_line = line_;
      }
    } else if (lower == "file_night" || lower == "file_1024_night" || lower == "file_1024_nightlight") {
      // file_night fills only an empty slot. The two 1024 variants always overwrite, so between
      // them the later line wins.
      if (w.night_file.empty() || lower != "file_night") {
        w.night_file = value;
        w.night_file_line = line_;
      }
    } else if (KnownWindowKeys().count(lower) == 0) {
      Warn("unknown key '" + Quoted(key) + "' in [" + section_name_ + "] ignored");
    }
  }

  // A whole number, or one written with a fraction read as the simulator
  // does: up to the point.
  bool Whole(const std::string& what, const std::string& text, int* out) {
    if (ParseInt(text, out)) return true;
    double d = 0;
    if (!ParseFraction(text, &d) || text.find_first_of("eExX") != std::string::npos) return false;
    if (std::fabs(d) > 1e9) return false;
    *out = static_cast<int>(std::trunc(d));
    Warn(what + ": '" + Quoted(text) + "' is not a whole number; read as " + std::to_string(*out));
    return true;
  }

  // Exactly three pieces are needed, each an integer from 0 to 255. "255,128,0" gives 0xFF8000.
  uint32_t Rgb(const std::string& key, const std::string& value) {
    const std::vector<std::string> v = SplitCommas(value);
    int rgb[3] = {0, 0, 0};
    bool ok = v.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = ParseInt(v[i], &rgb[i]) && rgb[i] >= 0 && rgb[i] <= 255;
    if (!ok) Fail(Lower(key) + ": expected R,G,B with each 0..255, got '" + Quoted(value) + "'");
    return static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
  }

  // module!gauge name, x, y[, w[, h]][, parameter]
  PanelGauge ParseGauge(const std::string& value) {
    const char* expected = "expected module!gauge name, x, y[, w[, h]][, parameter]";
    const size_t bang = value.find('!');
    if (bang == std::string::npos) Fail("gauge entry without '!': " + std::string(expected));
    PanelGauge g;
    g.line = line_;
    g.module = Trim(value.substr(0, bang));
    std::vector<std::string> parts = SplitCommas(value.substr(bang + 1));
    // Trailing commas add nothing.
    while (parts.size() > 3 && parts.back().empty()) parts.pop_back();
    const std::string quoted = "gauge entry '" + Quoted(value) + "'";
    if (g.module.empty() || parts.size() < 3 || parts[0].empty()) Fail(quoted + ": " + expected);
    // Blanks inside the name and its case matter; those around it do not.
    g.gauge = parts[0];
    // parts[1..4] map to x, y, width and height; later parts form the parameter.
    int* fields[] = {&g.x, &g.y, &g.width, &g.height};
    for (size_t i = 1; i < parts.size() && i <= 4; ++i) {
      // Only width and height may be empty and keep 0. An empty x or y reaches Whole and fails, so
      // "m!g, 10, 20, , 50" gives width 0 and height 50.
      if (i >= 3 && parts[i].empty()) continue;  // the default
      if (!Whole("gauge '" + Quoted(g.gauge) + "'", parts[i], fields[i - 1])) {
        Fail(quoted + ": '" + Quoted(parts[i]) + "' is not a whole number; " + expected);
      }
    }
    if (g.width < 0 || g.height < 0) Fail(quoted + ": a size cannot be negative");
    if (g.width > PanelLimits::kSide || g.height > PanelLimits::kSide) {
      Fail(quoted + ": a gauge is read up to " + std::to_string(PanelLimits::kSide) + " a side");
    }
    if (std::abs(g.x) > PanelLimits::kPosition || std::abs(g.y) > PanelLimits::kPosition) {
      Fail(quoted + ": positions are read within " + std::to_string(PanelLimits::kPosition) + " either way");
    }
    // The parameter is rebuilt from the trimmed pieces, so "m!g,0,0,10,10,a, b" yields "a,b" and
    // loses the blank.
    for (size_t i = 5; i < parts.size(); ++i) g.parameter += (i > 5 ? "," : "") + parts[i];
    // Each suffix is tested in turn, case aside, on what the previous step left: "eicas.GAU"
    // becomes "eicas". A module that is only ".gau" keeps it, since its length must exceed the
    // suffix length.
    for (const char* ext : {".gau", ".so", ".dll"}) {
      const std::string e = ext;
      if (g.module.size() > e.size() && Lower(g.module.substr(g.module.size() - e.size())) == e) {
        g.module.resize(g.module.size() - e.size());
      }
    }
    return g;
  }

  // Must run after the last line: titles and gauge order depend on every section having been read.
  void Finish() {
    // The simulator creates windows from Window00 upward, stopping at the
    // first number without a section.
    int expect = 0;
    // windows_ iterates in ascending number. After a gap, expect becomes -1, which no number
    // matches, so every later window is also marked not created and noted: with Window00, 01 and
    // 03 present, Window03 is not created.
    for (auto& [number, w] : windows_) {
      w.created = number == expect;
      if (w.created) {
        ++expect;
      } else {
        Note(w.line,
             "[" + w.section + "] comes after a gap in the window numbers (there is no Window" +
                 (expect < 10 ? "0" : "") + std::to_string(expect) + "): the simulator never creates it",
             true);
        expect = -1;
      }
    }
    // Only windows take titles; canvases keep "".
    for (auto& [number, w] : windows_) {
      auto title = titles_.find(number);
      if (title != titles_.end()) w.title = title->second.first;
    }
    for (const auto& [number, title] : titles_) {
      if (windows_.count(number) == 0) {
        Note(title.second, "title '" + Quoted(title.first) + "' names Window" + (number < 10 ? "0" : "") +
                               std::to_string(number) + ", which has no section");
      }
    }
    // Windows come first, then canvases, each group in number order, which is the order
    // PanelConfig::windows documents.
    for (auto* group : {&windows_, &canvases_}) {
      for (auto& [number, w] : *group) {
        // "gauge1" and "gauge01" are separate keys with the same number; the stable sort keeps
        // such ties in file order.
        std::stable_sort(w.gauges.begin(), w.gauges.end(),
                         [](const PanelGauge& a, const PanelGauge& b) { return a.number < b.number; });
        // A gap such as gauge01 followed by gauge04 draws a note at gauge04's line but drops
        // nothing.
        for (size_t i = 1; i < w.gauges.size(); ++i) {
          const int gap = w.gauges[i].number - w.gauges[i - 1].number;
          if (gap > 1) {
            Note(w.gauges[i].line, "gauge numbers in [" + w.section + "] skip from " +
                                       GaugeKey(w.gauges[i - 1].number) + " to " + GaugeKey(w.gauges[i].number) +
                                       "; the gauges after it are read all the same");
          }
        }
        config_.windows.push_back(std::move(w));
      }
    }
    // Notes added here were appended after those from parsing, so this restores line order; notes
    // on the same line keep their order.
    std::stable_sort(config_.notes.begin(), config_.notes.end(),
                     [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    config_.main = ChooseMain();
  }

  // find considers only windows that are created. Each step runs only while nothing has been
  // found: ident MAIN_PANEL, then each [Views] ident in its listed order, then the first visible
  // window, then the first created window, then the first canvas. It gives -1 when none applies.
  int ChooseMain() const {
    const auto& ws = config_.windows;
    const auto find = [&](auto pred) -> int {
      for (size_t i = 0; i < ws.size(); ++i) {
        if (ws[i].kind == PanelWindowConfig::Kind::kWindow && ws[i].created && pred(ws[i])) return static_cast<int>(i);
      }
      return -1;
    };
    int i = find([](const PanelWindowConfig& w) { return Lower(w.ident) == "main_panel"; });
    for (size_t v = 0; i < 0 && v < view_idents_.size(); ++v) {
      i = find([&](const PanelWindowConfig& w) { return !w.ident.empty() && Lower(w.ident) == Lower(view_idents_[v]); });
    }
    if (i < 0) i = find([](const PanelWindowConfig& w) { return w.visible; });
    if (i < 0) i = find([](const PanelWindowConfig&) { return true; });
    for (size_t c = 0; i < 0 && c < ws.size(); ++c) {
      if (ws[c].kind == PanelWindowConfig::Kind::kCanvas) i = static_cast<int>(c);
    }
    return i;
  }

 public:
  // Public so that ReadPanelConfig can read the alias after Parse.
  std::string alias_;
  int alias_line_ = 0;

 private:
  std::string file_;
  int line_ = 0;
  Section section_ = Section::kNone;
  std::string section_name_;
  PanelWindowConfig* window_ = nullptr;
  // Cleared on every section open, so repeats are judged within one section only.
  std::map<std::string, int> keys_;  // this section's keys, lower case, with their first line
  // Lower-case section name to the line of its first occurrence, kept across the whole file.
  std::map<std::string, int> sections_seen_;
  PanelConfig config_;
  // Keyed by number, so Finish walks windows and canvases in ascending order whatever the file
  // order.
  std::map<int, PanelWindowConfig> windows_;
  std::map<int, PanelWindowConfig> canvases_;
  // Window number to its title and the title's line.
  std::map<int, std::pair<std::string, int>> titles_;
  std::vector<std::string> view_idents_;
  // Counts accepted gauge lines across all sections, for the kGauges limit.
  int gauge_total_ = 0;
};

// stat runs before the file is opened, so a missing path, a folder or an oversized file is refused
// without reading it. Binary mode keeps CR bytes for Parse's line splitting.
std::string ReadPanelText(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw PanelError(path + ": cannot read the panel file: it is not there");
  if (S_ISDIR(st.st_mode)) {
    throw PanelError(path + ": a folder, not a panel file (name the panel.cfg in it)");
  }
  if (st.st_size > static_cast<off_t>(PanelLimits::kFileBytes)) {
    throw PanelError(path + ": " + std::to_string(st.st_size) + " bytes; a panel file is read up to " +
                     std::to_string(PanelLimits::kFileBytes) + " bytes");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PanelError(path + ": cannot read the panel file");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Only a single digit is padded: 3 gives "Window03" and 123 gives "Window123".
std::string PanelWindowConfig::Name() const {
  return (kind == Kind::kWindow ? "Window" : "VCockpit") + std::string(number < 10 ? "0" : "") +
         std::to_string(number);
}

// main is -1 when ChooseMain found nothing, which also covers a file whose windows all follow a
// numbering gap and that has no canvas.
const PanelWindowConfig& PanelConfig::MainWindow() const {
  if (main < 0 || static_cast<size_t>(main) >= windows.size()) {
    throw PanelError(path + ": no [WindowNN] or [VcockpitNN] section: this file shows no panel window");
  }
  return windows[static_cast<size_t>(main)];
}

// The two passes let numbers and section names win over titles and idents, so a window titled
// "Window02" cannot hide Window02. A bare number matches windows only, never canvases: "02" finds
// Window02.
int PanelConfig::FindWindow(const std::string& which) const {
  const std::string want = Lower(which);
  int number = -1;
  const bool numeric = ParseInt(which, &number);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < windows.size(); ++i) {
      const PanelWindowConfig& w = windows[i];
      const bool hit = pass == 0 ? (numeric && w.kind == PanelWindowConfig::Kind::kWindow && w.number == number) ||
                                       Lower(w.Name()) == want || Lower(w.section) == want
                                 : Lower(w.title) == want || (!w.ident.empty() && Lower(w.ident) == want);
      if (hit) return static_cast<int>(i);
    }
  }
  // On a miss, the message lists every window and canvas with its title, or "none".
  std::string have;
  for (const PanelWindowConfig& w : windows) {
    have += (have.empty() ? "" : ", ") + w.Name() + (w.title.empty() ? "" : " '" + w.title + "'");
  }
  throw PanelError(path + ": no window or canvas '" + Quoted(which) + "'; it has " + (have.empty() ? "none" : have));
}

std::vector<std::string> PanelConfig::Warnings() const {
  std::vector<std::string> out;
  for (const PanelNote& n : notes) out.push_back(n.Format());
  return out;
}

// parser.alias_ is dropped here, so an alias is never followed.
PanelConfig ParsePanelConfig(const std::string& text, const std::string& file) { return Parser(file).Parse(text); }

// followed records each file in turn. carried gathers one note per alias hop and is placed ahead
// of the final file's notes.
PanelConfig ReadPanelConfig(const std::string& path) {
  std::vector<std::string> followed{path};
  std::string current = path;
  std::vector<PanelNote> carried;
  for (int hop = 0;; ++hop) {
    Parser parser(current);
    PanelConfig config = parser.Parse(ReadPanelText(current));
    if (parser.alias_.empty()) {
      config.aliases = followed;
      config.notes.insert(config.notes.begin(), carried.begin(), carried.end());
      return config;
    }
    const std::string where = current + ":" + std::to_string(parser.alias_line_) + ": ";
    // hop counts aliases already followed, so a ninth alias= throws.
    if (hop >= PanelLimits::kAliasHops) {
      throw PanelError(where + "alias= followed " + std::to_string(PanelLimits::kAliasHops) +
                       " times; that is the limit (a loop?)");
    }
    // alias= names a folder under the simulator's Aircraft folder, two up
    // from this panel folder; its panel.cfg is the panel.
    const std::string aircraft = DirOf(DirOf(DirOf(current)));
    // The panel.cfg directly in the alias folder is tried first, then the one in its panel
    // subfolder; an empty result means not found.
    std::string target = FindNoCase(aircraft, parser.alias_ + "\\panel.cfg");
    if (target.empty()) target = FindNoCase(aircraft, parser.alias_ + "\\panel\\panel.cfg");
    if (target.empty()) {
      throw PanelError(where + "alias=" + Quoted(parser.alias_) + ": no panel.cfg in " + aircraft + "/" +
                       parser.alias_);
    }
    // Paths are compared as strings, so a loop back to a file already read is reported before the
    // hop limit is reached.
    if (std::find(followed.begin(), followed.end(), target) != followed.end()) {
      throw PanelError(where + "alias=" + Quoted(parser.alias_) + " leads back to " + target);
    }
    carried.push_back({current, parser.alias_line_, "the panel is the one alias= names: " + target});
    followed.push_back(target);
    current = target;
  }
}

}  // namespace talvor
