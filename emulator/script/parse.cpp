/*
 * Reads a scenario and turns each line into a ScenarioStep. ParseScenario rejects UTF-16 text,
 * drops a BOM and each line's trailing CR, and checks the line's length. It then splits the line
 * into tokens with Args and passes them to ParseStep, together with a ParseState that carries
 * across lines. Args's readers convert one token each and report a bad value through Fail, which
 * throws a ScenarioParseError prefixed with the file and line. An Args keeps a reference to the
 * path string, so that string must outlive it.
 */
#include "emulator/script/parse.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "emulator/files/text.h"
#include "emulator/script/limits.h"
#include "emulator/script/verbs.h"

namespace talvor {

// There are no escapes: a quoted text ends at the next quote and so cannot hold one, while an
// unquoted word runs to the next blank and keeps any quote or '#' inside it; `press "a b" x#y #
// note` gives press, a b (quoted) and x#y.
void Args::Split(const std::string& line) {
  tokens_.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string::npos) Fail("a quoted text has no closing \"");
      tokens_.push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      tokens_.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
}

void Args::Fail(const std::string& what) const {
  throw ScenarioParseError(path_ + ":" + std::to_string(line_) + ": " + what);
}

// from_chars must consume the whole text, so "12abc" fails at 'a', "+5" fails as no plus sign is
// taken, and a value past int64 fails through ec; min and max are inclusive.
int64_t Args::IntOf(const std::string& text, const std::string& what, int64_t min, int64_t max) const {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) Fail(what + ": expected a whole number, got '" + Quoted(text) + "'");
  if (v < min || v > max) {
    Fail(what + ": " + text + " is out of range (" + std::to_string(min) + ".." + std::to_string(max) + ")");
  }
  return v;
}

int64_t Args::Int(size_t i, const std::string& what, int64_t min, int64_t max) const {
  return IntOf(tokens_[i].text, what, min, max);
}

void Args::Coordinates(size_t from, size_t count, const char* what, std::vector<int64_t>& out) const {
  for (size_t i = 0; i < count; ++i) out.push_back(Int(from + i, what, INT32_MIN, INT32_MAX));
}

double Args::Real(size_t i, const std::string& what) const {
  const std::string& text = tokens_[i].text;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (text.empty() || end != begin + text.size()) Fail(what + ": expected a number, got '" + Quoted(text) + "'");
  return v;
}

HostVariable Args::Var(size_t i) const {
  if (auto v = VariableByName(tokens_[i].text)) return *v;
  Fail(UnknownVariableMessage(tokens_[i].text));
}

// The text is NAME or NAME:VALUE; without a colon substr takes it whole, and "NAME:" fails because
// an empty value is not a whole number.
ScenarioStep::Event Args::Event(size_t i) const {
  const std::string& text = tokens_[i].text;
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  auto event = EventByName(name);
  if (!event) Fail(UnknownEventMessage(name));
  ScenarioStep::Event e{*event, std::nullopt};
  if (colon != std::string::npos) {
    e.value = static_cast<uint32_t>(IntOf(text.substr(colon + 1), "event value", 0, UINT32_MAX));
  }
  return e;
}

Scenario ParseScenario(const std::string& text, const std::string& path) {
  Scenario scenario;
  scenario.path = path;
  ParseState state;
  const std::string utf16 = Utf16Problem(text);
  if (!utf16.empty()) throw ScenarioParseError(path + ":1: " + utf16);
  std::istringstream in(std::string(WithoutBom(text)));
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // Dropping the CR lets CRLF files parse like LF ones and keeps the end of line out of the
    // length check.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Args args(path, line);
    const std::string too_long = LineLengthProblem(raw.size());
    if (!too_long.empty()) args.Fail(too_long + ": '" + Quoted(raw) + "'");
    args.Split(raw);
    // Blank and comment-only lines give no step but still count, so later steps keep their file
    // line numbers.
    if (args.empty()) continue;
    ScenarioStep step = ParseStep(args, state);
    step.line = line;
    scenario.steps.push_back(std::move(step));
  }
  return scenario;
}

Scenario ReadScenario(const std::string& path) {
  // Binary mode hands the bytes over unchanged; ParseScenario deals with the BOM and CRs itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioParseError(path + ": cannot read the scenario file");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScenario(text.str(), path);
}

}  // namespace talvor
