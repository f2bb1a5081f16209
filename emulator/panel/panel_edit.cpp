#include "emulator/panel/panel_edit.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "emulator/files/files.h"
#include "emulator/files/output_file.h"
#include "emulator/files/text.h"

namespace talvor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Where the comment of a line starts ("//" or ";", as the reader cuts it); the line's size when none.
size_t CommentStart(const std::string& text) {
  size_t cut = text.find("//");
  const size_t semi = text.find(';');
  if (semi != std::string::npos && (cut == std::string::npos || semi < cut)) cut = semi;
  return cut == std::string::npos ? text.size() : cut;
}

struct Range {
  size_t begin = 0, end = 0;
};

// [begin, end) without the blanks around it.
Range Trimmed(const std::string& text, size_t begin, size_t end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return {begin, end};
}

std::string Slice(const std::string& text, Range r) { return text.substr(r.begin, r.end - r.begin); }

// A line read as the panel reader reads it: a section header, a key=value, or nothing (blank, comment).
struct LineShape {
  enum class Kind { kNothing, kHeader, kKey } kind = Kind::kNothing;
  std::string name;  // the section's name, or the key, as written
  Range key;         // the key within the line
  Range value;       // the value within the line (up to the comment), blanks around it left out
  size_t eq = 0;     // where '=' is
};

LineShape ShapeOf(const std::string& text) {
  LineShape shape;
  const Range content = Trimmed(text, 0, CommentStart(text));
  if (content.begin == content.end) return shape;
  if (text[content.begin] == '[') {
    if (text[content.end - 1] != ']' || content.end - content.begin < 2) return shape;
    shape.kind = LineShape::Kind::kHeader;
    shape.name = Slice(text, Trimmed(text, content.begin + 1, content.end - 1));
    return shape;
  }
  const size_t eq = text.find('=', content.begin);
  if (eq == std::string::npos || eq >= content.end || eq == content.begin) return shape;
  shape.kind = LineShape::Kind::kKey;
  shape.key = Trimmed(text, content.begin, eq);
  shape.name = Slice(text, shape.key);
  shape.value = Trimmed(text, eq + 1, content.end);
  shape.eq = eq;
  return shape;
}

// "gauge07" -> 7 for the prefix "gauge", case aside; -1 otherwise (as the reader numbers keys).
int NumberedKey(const std::string& key, const std::string& prefix) {
  const std::string lower = Lower(key);
  if (lower.size() <= prefix.size() || lower.size() > prefix.size() + 4 || lower.compare(0, prefix.size(), prefix) != 0) {
    return -1;
  }
  int n = 0;
  for (size_t i = prefix.size(); i < lower.size(); ++i) {
    if (lower[i] < '0' || lower[i] > '9') return -1;
    n = n * 10 + (lower[i] - '0');
  }
  return n;
}

bool IsPanelSection(const std::string& name) {
  return NumberedKey(name, "window") >= 0 || NumberedKey(name, "vcockpit") >= 0;
}

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// A gauge line's value split at its commas: the first field is module!gauge (commas before the '!'
// belong to it), then x, y, w, h and whatever follows; each field's text as written, blanks included.
struct GaugeFields {
  std::vector<Range> fields;
  size_t value_begin = 0;  // just after '='
};

std::optional<GaugeFields> GaugeFieldsOf(const std::string& text) {
  const LineShape shape = ShapeOf(text);
  if (shape.kind != LineShape::Kind::kKey || NumberedKey(shape.name, "gauge") < 0) return std::nullopt;
  const size_t end = CommentStart(text);
  const size_t bang = text.find('!', shape.eq + 1);
  if (bang == std::string::npos || bang >= end) return std::nullopt;
  GaugeFields g;
  g.value_begin = shape.eq + 1;
  size_t start = g.value_begin;
  size_t at = bang;
  while (true) {
    const size_t comma = text.find(',', at);
    if (comma == std::string::npos || comma >= end) {
      g.fields.push_back({start, end});
      break;
    }
    g.fields.push_back({start, comma});
    start = at = comma + 1;
  }
  if (g.fields.size() < 3) return std::nullopt;
  return g;
}

// The blanks a line puts after its commas, as ", " or ",\t" (from the field before y).
std::string Separator(const std::string& text, const GaugeFields& g) {
  const Range y = g.fields[2];
  return "," + text.substr(y.begin, Trimmed(text, y.begin, y.end).begin - y.begin);
}

struct Splice {
  size_t begin, end;
  std::string with;
};

// `text` with x, y and (when given) w, h put in place of what its fields hold, fields added where the
// line has none; everything else (the name, the fifth field, blanks, the comment) as it was.
std::string RewriteGauge(const std::string& text, const GaugeFields& g, int x, int y, std::optional<int> w,
                         std::optional<int> h) {
  std::vector<Splice> splices;  // in the line's order
  const auto put = [&](size_t field, int v) {
    const Range core = Trimmed(text, g.fields[field].begin, g.fields[field].end);
    // An empty field's blanks go before the number.
    splices.push_back(core.begin == core.end ? Splice{g.fields[field].end, g.fields[field].end, std::to_string(v)}
                                             : Splice{core.begin, core.end, std::to_string(v)});
  };
  put(1, x);
  put(2, y);
  if (w && g.fields.size() > 3) put(3, *w);
  if (h && g.fields.size() > 4) put(4, *h);
  std::string appended;
  const std::string sep = Separator(text, g);
  if ((w || h) && g.fields.size() < 4) appended += sep + (w ? std::to_string(*w) : "");
  if (h && g.fields.size() < 5) appended += sep + std::to_string(*h);
  if (!appended.empty()) {
    const Range last = g.fields.back();
    const size_t at = Trimmed(text, last.begin, last.end).end;
    splices.push_back({std::max(at, last.begin), std::max(at, last.begin), appended});
  }
  std::string out = text;
  for (auto it = splices.rbegin(); it != splices.rend(); ++it) out.replace(it->begin, it->end - it->begin, it->with);
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PanelError(path + ": cannot read the panel file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw PanelError(path + ": cannot read the panel file");
  return text.str();
}

}  // namespace

PanelEdit PanelEdit::Read(const std::string& path) {
  if (!FileExists(path)) throw PanelError(path + ": cannot read the panel file: it is not there (or not a file)");
  return FromBytes(ReadBytes(path), path);
}

PanelEdit PanelEdit::FromBytes(std::string bytes, std::string file_name) {
  if (bytes.size() > PanelLimits::kFileBytes) {
    throw PanelError(file_name + ": " + std::to_string(bytes.size()) + " bytes; a panel file is read up to " +
                     std::to_string(PanelLimits::kFileBytes) + " bytes");
  }
  PanelEdit e;
  e.file_ = std::move(file_name);
  e.original_ = std::move(bytes);
  size_t at = 0;
  if (e.original_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    e.bom_ = e.original_.substr(0, 3);
    at = 3;
  }
  // Lines end as the reader ends them: CR LF, LF or a lone CR.
  while (at < e.original_.size()) {
    size_t end = e.original_.find_first_of("\r\n", at);
    if (end == std::string::npos) end = e.original_.size();
    Line line;
    line.text = e.original_.substr(at, end - at);
    line.original = static_cast<int>(e.lines_.size()) + 1;
    at = end;
    if (at < e.original_.size() && e.original_[at] == '\r') {
      ++at;
      if (at < e.original_.size() && e.original_[at] == '\n') ++at;
    } else if (at < e.original_.size()) {
      ++at;
    }
    line.end = e.original_.substr(end, at - end);
    if (e.newline_.empty()) e.newline_ = line.end;
    e.lines_.push_back(std::move(line));
  }
  if (e.newline_.empty()) e.newline_ = "\r\n";  // the simulator's own
  e.bytes_ = e.original_;
  return e;
}

const std::string& PanelEdit::Bytes() const { return bytes_; }
const std::string& PanelEdit::OriginalBytes() const { return original_; }

std::vector<int> PanelEdit::ChangedLines() const {
  std::vector<int> out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].changed || lines_[i].original == 0) out.push_back(static_cast<int>(i) + 1);
  }
  return out;
}

int PanelEdit::CurrentLine(int original_line) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].original == original_line) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string PanelEdit::LineText(int line) const {
  if (line < 1 || static_cast<size_t>(line) > lines_.size()) return "";
  return lines_[static_cast<size_t>(line) - 1].text;
}

void PanelEdit::Rebuild() {
  bytes_ = bom_;
  for (const Line& l : lines_) bytes_ += l.text + l.end;
}

size_t PanelEdit::IndexOfOriginal(int line) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].original == line) return i;
  }
  throw PanelError(file_ + ":" + std::to_string(line) + ": no such line in the file as read" +
                   (line >= 1 && line <= static_cast<int>(lines_.size()) + 1 ? " (removed by an earlier edit)" : ""));
}

std::optional<PanelEdit::Span> PanelEdit::SpanOf(size_t index) const {
  size_t header = index + 1;
  for (size_t i = index + 1; i-- > 0;) {
    if (ShapeOf(lines_[i].text).kind == LineShape::Kind::kHeader) {
      header = i;
      break;
    }
  }
  if (header > index) return std::nullopt;
  // Only the first section of a name is read; a repeated one holds nothing the simulator sees.
  const std::optional<Span> first = FindSection(ShapeOf(lines_[header].text).name);
  if (!first || first->header != header) return std::nullopt;
  return first;
}

size_t PanelEdit::IndexOfGaugeLine(int line) const {
  const size_t i = IndexOfOriginal(line);
  const std::optional<Span> span = SpanOf(i);
  if (!GaugeFieldsOf(lines_[i].text) || !span || !IsPanelSection(ShapeOf(lines_[span->header].text).name)) {
    throw PanelError(file_ + ":" + std::to_string(line) + ": not a gauge line of a window ('" +
                     Quoted(lines_[i].text) + "')");
  }
  return i;
}

std::optional<PanelEdit::Span> PanelEdit::FindSection(const std::string& name) const {
  const std::string want = Lower(name);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineShape s = ShapeOf(lines_[i].text);
    if (s.kind != LineShape::Kind::kHeader || Lower(s.name) != want) continue;
    Span span{i, lines_.size()};
    for (size_t j = i + 1; j < lines_.size(); ++j) {
      if (ShapeOf(lines_[j].text).kind == LineShape::Kind::kHeader) {
        span.end = j;
        break;
      }
    }
    return span;
  }
  return std::nullopt;
}

int PanelEdit::NextGaugeNumber(const Span& span) const {
  int next = 0;
  for (size_t i = span.header + 1; i < span.end; ++i) {
    const LineShape s = ShapeOf(lines_[i].text);
    if (s.kind == LineShape::Kind::kKey) next = std::max(next, NumberedKey(s.name, "gauge") + 1);
  }
  if (next > 9999) {
    throw PanelError(file_ + ":" + std::to_string(lines_[span.header].original) + ": [" +
                     ShapeOf(lines_[span.header].text).name + "] has no gauge number left after gauge9999");
  }
  return next;
}

// Inserts a line before lines_[index] (index == size: at the end) and returns its index. At the end
// of a file without a final newline, the new line is the one without: the old last line gets one.
size_t PanelEdit::InsertAt(size_t index, std::string text) {
  Line line;
  line.text = std::move(text);
  line.end = newline_;
  if (index == lines_.size() && !lines_.empty() && lines_.back().end.empty()) {
    lines_.back().end = newline_;
    lines_.back().changed = true;
    line.end.clear();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
  return index;
}

void PanelEdit::MoveGauge(int line, int x, int y, std::optional<int> w, std::optional<int> h) {
  const size_t i = IndexOfGaugeLine(line);
  const std::string moved = RewriteGauge(lines_[i].text, *GaugeFieldsOf(lines_[i].text), x, y, w, h);
  if (moved != lines_[i].text) {
    lines_[i].text = moved;
    lines_[i].changed = true;
  }
  Rebuild();
}

void PanelEdit::RemoveGauge(int line) {
  const size_t i = IndexOfGaugeLine(line);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  Rebuild();
}

int PanelEdit::AddGauge(const std::string& section, const std::string& module_and_gauge, int x, int y,
                        std::optional<int> w, std::optional<int> h) {
  if (module_and_gauge.find('!') == std::string::npos || module_and_gauge.find_first_of(",;\r\n") != std::string::npos ||
      module_and_gauge.find("//") != std::string::npos) {
    throw PanelError(file_ + ": '" + Quoted(module_and_gauge) + "' is not a module!gauge name a gauge line can hold");
  }
  const std::optional<Span> span = FindSection(section);
  if (!span || !IsPanelSection(section)) {
    throw PanelError(file_ + ": no window or canvas section [" + Quoted(section) + "] to add a gauge to");
  }
  // Written as the section's last gauge line is: indent, key case, blanks around '=' and after commas.
  std::string indent, key = "gauge", eq = "=", sep = ", ";
  size_t after = span->header;
  bool has_gauge = false;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const LineShape s = ShapeOf(lines_[i].text);
    if (s.kind != LineShape::Kind::kKey) continue;
    if (!has_gauge) after = i;
    if (const std::optional<GaugeFields> g = GaugeFieldsOf(lines_[i].text)) {
      has_gauge = true;
      after = i;
      const std::string& t = lines_[i].text;
      indent = t.substr(0, s.key.begin);
      key = s.name.substr(0, s.name.find_first_of("0123456789"));
      eq = t.substr(s.key.end, Trimmed(t, g->value_begin, t.size()).begin - s.key.end);
      sep = Separator(t, *g);
    }
  }
  const int number = NextGaugeNumber(*span);
  std::string text = indent + key + TwoDigits(number) + eq + module_and_gauge + sep + std::to_string(x) + sep +
                     std::to_string(y);
  if (w || h) text += sep + (w ? std::to_string(*w) : "");
  if (h) text += sep + std::to_string(*h);
  const size_t at = InsertAt(after + 1, text);
  Rebuild();
  return static_cast<int>(at) + 1;
}

int PanelEdit::MoveGaugeToSection(int line, const std::string& section, int x, int y) {
  const size_t i = IndexOfGaugeLine(line);
  if (!FindSection(section) || !IsPanelSection(section)) {
    throw PanelError(file_ + ": no window or canvas section [" + Quoted(section) + "] to move a gauge to");
  }
  const std::string text = lines_[i].text;
  const GaugeFields g = *GaugeFieldsOf(text);
  const std::string moved = RewriteGauge(text, g, x, y, std::nullopt, std::nullopt);
  const std::vector<Line> before = lines_;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  try {
    return PutMovedLine(moved, section);
  } catch (...) {
    lines_ = before;  // all of the move or none of it
    Rebuild();
    throw;
  }
}

int PanelEdit::PutMovedLine(const std::string& moved, const std::string& section) {
  // The line goes in after the target's last gauge line as AddGauge puts one, then takes its text.
  const LineShape s = ShapeOf(moved);
  const size_t value_at = Trimmed(moved, s.eq + 1, moved.size()).begin;
  const int at = AddGauge(section, "placeholder!placeholder", 0, 0, std::nullopt, std::nullopt);
  Line& added = lines_[static_cast<size_t>(at) - 1];
  const LineShape a = ShapeOf(added.text);
  const int number = NumberedKey(a.name, "gauge");
  // Its own indent, key case and layout, with the number of its new place.
  const std::string key = s.name.substr(0, s.name.find_first_of("0123456789"));
  added.text = moved.substr(0, s.key.begin) + key + TwoDigits(number) + moved.substr(s.key.end, value_at - s.key.end) +
               moved.substr(value_at);
  Rebuild();
  return at;
}

std::string PanelEdit::AddWindow(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>& keys) {
  const auto one_line = [&](const std::string& text) {
    if (text.find_first_of("\r\n") != std::string::npos) {
      throw PanelError(file_ + ": '" + Quoted(text) + "' cannot go on one line of a panel file");
    }
  };
  one_line(title);
  for (const auto& [k, v] : keys) one_line(k + "=" + v);
  // The windows there are, each by the line of its first section.
  std::map<int, size_t> windows;
  std::string prefix = "Window";
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineShape s = ShapeOf(lines_[i].text);
    const int n = s.kind == LineShape::Kind::kHeader ? NumberedKey(s.name, "window") : -1;
    if (n < 0 || windows.count(n) != 0) continue;
    windows[n] = i;
    prefix = s.name.substr(0, 6);  // "Window" in the file's own letter case
  }
  // The simulator creates windows from 00 up to the first number missing: that is the one that appears.
  int number = 0;
  while (windows.count(number) != 0) ++number;
  const std::string name = prefix + TwoDigits(number);

  std::vector<std::string> added{"[" + name + "]"};
  for (const auto& [k, v] : keys) added.push_back(k + "=" + v);
  size_t at = lines_.size();
  if (number > 0) {
    // After the window before it, past its last key line (comments after that lead into what follows).
    const size_t header = windows[number - 1];
    at = header + 1;
    for (size_t i = header + 1; i < lines_.size(); ++i) {
      const LineShape s = ShapeOf(lines_[i].text);
      if (s.kind == LineShape::Kind::kHeader) break;
      if (s.kind == LineShape::Kind::kKey) at = i + 1;
    }
    added.insert(added.begin(), "");
  } else if (!windows.empty()) {
    at = windows.begin()->second;
    added.push_back("");
  } else if (!lines_.empty()) {
    added.insert(added.begin(), "");
  }
  for (const std::string& text : added) at = InsertAt(at, text) + 1;

  if (const std::optional<Span> titles = FindSection("Window Titles")) {
    size_t after = titles->header + 1;
    std::string eq = "=";
    for (size_t i = titles->header + 1; i < titles->end; ++i) {
      const LineShape s = ShapeOf(lines_[i].text);
      if (s.kind != LineShape::Kind::kKey) continue;
      after = i + 1;
      eq = lines_[i].text.substr(s.key.end, s.value.begin - s.key.end);
      if (s.value.begin == s.value.end) eq = lines_[i].text.substr(s.key.end, s.eq + 1 - s.key.end);
    }
    InsertAt(after, name + eq + title);
  } else {
    // Before the first window, where panel files keep their titles.
    size_t before = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      const LineShape s = ShapeOf(lines_[i].text);
      if (s.kind == LineShape::Kind::kHeader && NumberedKey(s.name, "window") >= 0) {
        before = i;
        break;
      }
    }
    for (const std::string& text : {std::string("[Window Titles]"), name + "=" + title, std::string()}) {
      before = InsertAt(before, text) + 1;
    }
  }
  Rebuild();
  return name;
}

PanelEdit::Written PanelEdit::Write(const std::string& path) const {
  const auto same_on_disk = [&] {
    if (!FileExists(path)) throw PanelChanged(path + ": the panel file is no longer there; nothing written");
    if (ReadBytes(path) != original_) {
      throw PanelChanged(path + ": the panel file changed on disk since it was read; nothing written (read it again)");
    }
  };
  same_on_disk();
  Written written;
  if (bytes_ == original_) return written;
  try {
    for (int n = 1;; ++n) {
      const std::string backup = path + ".talvor-backup" + (n > 1 ? "." + std::to_string(n) : "");
      if (n > 999) throw PanelError(path + ": 999 backups beside it already; remove some");
      if (FileExists(backup)) continue;
      OutputFile out(backup, "the backup");
      out.stream().write(original_.data(), static_cast<std::streamsize>(original_.size()));
      if (out.CommitIfAbsent()) {
        written.backup = backup;
        break;
      }
    }
  } catch (const PanelError&) {
    throw;
  } catch (const std::exception& e) {
    throw PanelError(path + ": " + e.what() + "; the panel file is unchanged");
  }
  // Looked at again after the backup: an editor that saved meanwhile keeps its bytes.
  same_on_disk();
  try {
    OutputFile out(path, "the panel file");
    out.stream().write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    out.Commit();
  } catch (const std::exception& e) {
    throw PanelError(std::string(e.what()) + "; the panel file is unchanged (its backup: " + written.backup + ")");
  }
  written.changed_lines = ChangedLines();
  return written;
}

}  // namespace talvor
