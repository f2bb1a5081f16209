/*
 * Each verb is one row of kVerbs tying its words and usage to three functions: a parser that
 * checks a line's tokens and fills a ScenarioStep, keeping what spans lines in ParseState (updates
 * so far, a press down, a tooltip or aircraft seen), a runner that applies the step to the
 * Runner's session, and a writer that turns the step back into the arguments ScenarioLine puts
 * after the verb's words. ParseStep picks a row by the line's first word and, for two-word verbs,
 * its second; VerbNamed finds a row by its exact words. Area and element names are kept as text
 * when parsed and looked up only when the step runs. Expectations that fail throw through
 * Runner::Fail with what was seen; event and sound expectations that pass clear what they checked.
 */
#include "emulator/script/verbs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "emulator/aircraft/aircraft.h"
#include "emulator/files/text.h"
#include "emulator/panel/session.h"
#include "emulator/script/limits.h"
#include "emulator/script/runner.h"
#include "host/catalogue.h"
#include "host/records.h"

namespace talvor {

namespace {

// ---- how steps are written --------------------------------------------------

std::string Ints(const ScenarioStep& s) {
  // All the ints, joined by single blanks; an empty list gives "".
  std::string out;
  for (size_t i = 0; i < s.ints.size(); ++i) out += (out.empty() ? "" : " ") + std::to_string(s.ints[i]);
  return out;
}

std::string NameAndInts(const ScenarioStep& s) {
  const std::string ints = Ints(s);
  // ScenarioName quotes a name with blanks or '#'; no ints adds no trailing blank.
  return ScenarioName(s.text) + (ints.empty() ? "" : " " + ints);
}

// GAUGE X Y, or GAUGE AREA where the step names its area; then what follows
// the position (a hold's updates).
std::string GaugeAndPosition(const ScenarioStep& s) {
  // A named position keeps placeholder zeros in ints 0 and 1, so only from index 2 on is written:
  // a hold of area HDG for 20 updates, ints {0, 0, 20}, writes `S_TEC55 HDG 20`.
  if (s.name.empty()) return NameAndInts(s);
  std::string out = ScenarioName(s.text) + " " + ScenarioName(s.name);
  for (size_t i = 2; i < s.ints.size(); ++i) out += " " + std::to_string(s.ints[i]);
  return out;
}

std::string OnOff(const ScenarioStep& s) { return s.flag ? "on" : "off"; }
std::string NoArguments(const ScenarioStep&) { return ""; }
// at() throws std::out_of_range on a step with no ints instead of reading past the end.
std::string FirstInt(const ScenarioStep& s) { return std::to_string(s.ints.at(0)); }
std::string TheNumber(const ScenarioStep& s) { return ScenarioNumber(s.number); }
std::string TheName(const ScenarioStep& s) { return ScenarioName(s.text); }
std::string VarAndNumber(const ScenarioStep& s) { return s.var.name + " " + ScenarioNumber(s.number); }

std::string EventText(uint32_t event, std::optional<uint32_t> value) {
  std::string out = EventName(event);
  // An absent value writes the bare name, which the parser reads back as any value.
  if (value) out += ":" + std::to_string(*value);
  return out;
}

// ---- what runs and expectations say ------------------------------------------

// Numbers in messages: short, as a person compares them.
std::string MessageNumber(double v) {
  char buf[64];
  // Ten significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

bool Close(double seen, double expected) {
  // A NaN expectation matches only NaN, an infinite one only the same infinity.
  if (std::isnan(expected)) return std::isnan(seen);
  if (std::isinf(expected)) return seen == expected;
  // Relative tolerance of a millionth, never below 1e-6 absolute: expecting 400 allows 399.9996 to
  // 400.0004; expecting 0.5 allows 0.5 ± 0.000001.
  return std::fabs(seen - expected) <= 1e-6 * std::fmax(1.0, std::fabs(expected));
}

int I(const ScenarioStep& s, size_t i) { return static_cast<int>(s.ints[i]); }

bool IsWholeNumber(const std::string& text) {
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole token must be an integer: "12" and "-3" pass, "12a", "+3" and "" do not.
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// X Y from token `from` on, or an area's name standing for its centre (found
// when the step runs); a lone number is a position cut short, not a name.
void ParsePosition(const Args& a, size_t from, bool named, const char* what, ScenarioStep& s) {
  // Two tokens, X and Y, read from `from`.
  if (!named) return a.Coordinates(from, 2, what, s.ints);
  // A line short by one token that holds a lone number is a cut-off X Y, reported with the usage
  // rather than looked up as an area named "12".
  if (IsWholeNumber(a[from].text)) a.FailUsage();
  s.name = a[from].text;
  // Placeholder zeros keep later ints (a hold's updates) at index 2, where GaugeAndPosition and
  // RunHold look for them.
  s.ints = {0, 0};
}

// ---- the verbs ---------------------------------------------------------------

// The host's clock steps once an update.
constexpr int64_t kTicksPerSecond = 18;

void ParsePanel(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(2, 2);
  s.text = a[1].text;
}
void RunPanel(Runner& r, const ScenarioStep& s) { r.LoadPanel(s.text); }

void ParseGauge(const Args& a, ParseState&, ScenarioStep& s) {
  // Two tokens (name only) or four to six (name and two to four numbers); three tokens, a lone X,
  // is a usage error.
  if (a.size() != 2 && (a.size() < 4 || a.size() > 6)) a.FailUsage();
  s.text = a[1].text;
  a.Coordinates(2, a.size() - 2, "gauge position and size", s.ints);
}
void RunGauge(Runner& r, const ScenarioStep& s) {
  // Numbers the line left out are passed as 0.
  int v[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < s.ints.size(); ++i) v[i] = I(s, i);
  r.S().AddGauge(s.text, v[0], v[1], v[2], v[3]);
}

void ParseSet(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(3, 3);
  s.var = a.Var(1);
  s.number = a.Real(2, "set " + a[1].text);
}
void RunSet(Runner& r, const ScenarioStep& s) { WriteVariable(r.S(), s.var, s.number); }

void ParseGpsAbsentUntil(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(3, 3);
  // Token 2, since token 1 is the verb's second word.
  s.ints.push_back(a.Int(2, "gps absent-until", 0));
}
void RunGpsAbsentUntil(Runner& r, const ScenarioStep& s) { r.S().SetGpsAbsentUntil(static_cast<uint64_t>(s.ints[0])); }

void ParseGpsSize(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(3, 3);
  // Bounded to uint32_t's range so the cast when it runs loses nothing.
  s.ints.push_back(a.Int(2, "gps size", 0, UINT32_MAX));
}
void RunGpsSize(Runner& r, const ScenarioStep& s) { r.S().SetGpsSizeField(static_cast<uint32_t>(s.ints[0])); }

// HH:MM:SS, and a fraction of a second for a clock taken up between its
// seconds: it stands in updates (18ths of a second), written to 3 places.
void ParseTime(const Args& a, ParseState&, ScenarioStep& s) {
  // Two tokens for the time alone, four for the time followed by `utc-offset H`.
  if (a.size() != 2 && a.size() != 4) a.FailUsage();
  const std::string& text = a[1].text;
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  int h = -1, m = -1, sec = -1;
  char extra = 0;
  // %c catches trailing text: "12:00:05x" scans 4 items and "12:00" 2, and both are rejected along
  // with fields out of range.
  if (std::sscanf(whole.c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra) != 3 || h < 0 || h > 23 || m < 0 || m > 59 ||
      sec < 0 || sec > 59) {
    a.Fail("time: expected HH:MM:SS (00:00:00 to 23:59:59), got '" + Quoted(text) + "'");
  }
  int64_t ticks = 0;
  if (dot != std::string::npos) {
    const std::string fraction = text.substr(dot + 1);
    // The fraction is one to six digits, nothing else.
    if (fraction.empty() || fraction.size() > 6 || fraction.find_first_not_of("0123456789") != std::string::npos)
      a.Fail("time: expected a fraction of a second after the '.' (as 12:00:05.500), got '" + Quoted(text) + "'");
    // Rounded to the nearest update: ".5" is 0.5 × 18 = 9 ticks; ".99" is 17.82, which rounds to
    // 18 and is rejected below.
    ticks = std::llround(std::stod("0." + fraction) * kTicksPerSecond);
    if (ticks >= kTicksPerSecond)
      a.Fail("time: the clock goes in 18ths of a second; ." + fraction + " rounds to the next second");
  }
  // The ticks go fourth so that RunTime and WriteTime read them at index 3.
  s.ints = {h, m, sec, ticks};
  if (a.size() == 4) {
    if (a[2].text != "utc-offset") a.FailUsage();
    s.number = a.Real(3, "utc-offset");
    // Written as a negated range so a NaN offset is rejected too.
    if (!(std::fabs(s.number) <= 24)) a.Fail("utc-offset: expected hours from -24 to 24");
  }
}
void RunTime(Runner& r, const ScenarioStep& s) {
  // A step with only three ints runs with zero ticks.
  r.S().SetTime(I(s, 0), I(s, 1), I(s, 2), s.number, s.ints.size() > 3 ? I(s, 3) : 0);
}
std::string WriteTime(const ScenarioStep& s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", I(s, 0), I(s, 1), I(s, 2));
  std::string out = buf;
  if (s.ints.size() > 3 && s.ints[3] != 0) {
    // Ticks back to thousandths: 9 gives 500, written ".500"; 1 tick gives ".056", which reads
    // back as 1.008 and so as 1 tick again.
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(std::lround(I(s, 3) * 1000.0 / kTicksPerSecond)));
    out += buf;
  }
  // The offset is always written, 0 included.
  return out + " utc-offset " + ScenarioNumber(s.number);
}

// The host's count of updates done, for a scenario that takes up a session
// that ran on (a recording begun after a module reload): before any update.
void ParseUpdatesDone(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(2, 2);
  // state.updates sums the updates asked for by the lines so far, so this line must come before
  // any line asking for one or more.
  if (state.updates != 0) a.Fail("updates-done: only before the first update a line runs");
  s.ints.push_back(a.Int(1, "updates-done", 0, INT64_MAX));
}
void RunUpdatesDone(Runner& r, const ScenarioStep& s) { r.SetUpdatesDone(static_cast<uint64_t>(s.ints[0])); }

void ParseFail(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(3, 3);
  int64_t key = -1;
  std::string names;
  for (const FailureKeyName& n : kFailureKeys) {
    // The loop goes on after a match to list every name for the message below.
    if (a[1].text == n.name) key = n.key;
    names += std::string(names.empty() ? "" : ", ") + n.name;
  }
  // Neither a known name nor a number from 1 to UINT32_MAX fails with the names listed.
  if (key < 0) key = a.Int(1, "failure key (a number or " + names + ")", 1, UINT32_MAX);
  s.ints.push_back(key);
  if (a[2].text != "on" && a[2].text != "off") a.Fail("fail: expected on or off, got '" + Quoted(a[2].text) + "'");
  s.flag = a[2].text == "on";
}
void RunFail(Runner& r, const ScenarioStep& s) { r.S().SetFailure(static_cast<uint32_t>(s.ints[0]), s.flag); }
std::string WriteFail(const ScenarioStep& s) { return FirstInt(s) + " " + OnOff(s); }

// The updates a line asks for, at most a line's limit and, with the lines
// before, the scenario's.
int64_t Updates(const Args& a, size_t i, const char* what, ParseState& state) {
  // Each line is capped on its own, then the running total is checked; a non-empty problem message
  // fails the line.
  const int64_t n = a.Int(i, what, 0, kMaxScenarioLineUpdates);
  // One total across run, hold and drag lines, so the scenario's limit counts them all.
  state.updates += n;
  const std::string problem = ScenarioUpdatesProblem(state.updates);
  if (!problem.empty()) a.Fail(problem);
  return n;
}

void ParseRun(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(2, 2);
  s.ints.push_back(Updates(a, 1, "run", state));
}
void RunRun(Runner& r, const ScenarioStep& s) { r.RunUpdates(s.ints[0]); }

void ParseClick(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(3, 4);
  s.text = a[1].text;
  // Three tokens leave one for the position, so it is an area's name; four give X and Y.
  ParsePosition(a, 2, a.size() == 3, "click position", s);
}
void RunClick(Runner& r, const ScenarioStep& s) {
  const PIXPOINT p = r.Position(s);
  r.S().Click(s.text, p.x, p.y);
}

void ParseHold(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(4, 5);
  s.text = a[1].text;
  ParsePosition(a, 2, a.size() == 4, "hold position", s);
  // The count is always the last token and lands at index 2 in both forms.
  s.ints.push_back(Updates(a, a.size() - 1, "hold updates", state));
}
void RunHold(Runner& r, const ScenarioStep& s) {
  Session& session = r.S();
  const PIXPOINT p = r.Position(s);
  // No repeat count is passed here, unlike press.
  session.MouseDown(session.Instance(s.text), p.x, p.y);
  // The press's own events are gathered before the updates, so in a trace of values they come
  // ahead of the first held update's.
  r.Collect();
  r.RunUpdates(s.ints[2]);
  session.MouseUp();
}

void ParseDrag(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(7, 7);
  s.text = a[1].text;
  a.Coordinates(2, 4, "drag positions", s.ints);
  // The steps go at index 4, after the two points.
  s.ints.push_back(Updates(a, 6, "drag steps", state));
}
void RunDrag(Runner& r, const ScenarioStep& s) { r.S().Drag(s.text, I(s, 0), I(s, 1), I(s, 2), I(s, 3), I(s, 4)); }

void ParsePress(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(3, 4);
  s.text = a[1].text;
  ParsePosition(a, 2, a.size() == 3, "press position", s);
  // Recorded so that move and release lines can be checked at parse time.
  state.pressed = true;
}
void RunPress(Runner& r, const ScenarioStep& s) {
  Session& session = r.S();
  // A press while the button is down releases it first, so presses in a row do not nest.
  if (session.MouseIsDown()) session.MouseUp();
  const PIXPOINT p = r.Position(s);
  session.MouseDown(session.Instance(s.text), p.x, p.y, kPressRepeatAfterUpdates);
}

void ParseMove(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(3, 3);
  // This only checks the file's order; RunMove checks the session again, since `hold` or a second
  // press can leave no button down.
  if (!state.pressed) a.Fail("move without a press before it");
  a.Coordinates(1, 2, "move position", s.ints);
}
void RunMove(Runner& r, const ScenarioStep& s) {
  if (!r.S().MouseIsDown()) r.Fail("move: the button is not down");
  r.S().MouseMove(I(s, 0), I(s, 1));
}

void ParseRelease(const Args& a, ParseState& state, ScenarioStep&) {
  a.Count(1, 1);
  if (!state.pressed) a.Fail("release without a press before it");
  // Cleared so that a second release in a row fails to parse.
  state.pressed = false;
}
void RunRelease(Runner& r, const ScenarioStep&) {
  if (!r.S().MouseIsDown()) r.Fail("release: the button is not down");
  r.S().MouseUp();
}

void ParseTooltip(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(3, 4);
  s.text = a[1].text;
  ParsePosition(a, 2, a.size() == 3, "tooltip position", s);
  // Lets `expect tooltip` be checked at parse time.
  state.tooltip_seen = true;
}
void RunTooltip(Runner& r, const ScenarioStep& s) {
  const PIXPOINT p = r.Position(s);
  // Kept until the next tooltip line replaces it; expect tooltip compares against this.
  r.tooltip = r.S().TooltipAt(s.text, p.x, p.y);
}

void ParseNight(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(2, 2);
  if (a[1].text != "on" && a[1].text != "off") a.Fail("night: expected on or off, got '" + Quoted(a[1].text) + "'");
  s.flag = a[1].text == "on";
}
void RunNight(Runner& r, const ScenarioStep& s) { r.S().SetNight(s.flag); }

void ParseAircraftOn(const Args& a, ParseState& state, ScenarioStep&) {
  a.Count(2, 2);
  state.aircraft = true;
}
void RunAircraftOn(Runner& r, const ScenarioStep&) { r.StartAircraft(); }

// aircraft vertical-speed FPM, aircraft ground-speed KT
void ParseAircraftSetting(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(3, 3);
  const std::string what = "aircraft " + a[1].text;
  // Settings are allowed only after `aircraft on`, which runs first in order and creates the model
  // that r.aircraft() dereferences.
  if (!state.aircraft) a.Fail(what + " before 'aircraft on'");
  s.number = a.Real(2, what);
  // NaN and infinities are rejected.
  if (!std::isfinite(s.number)) a.Fail(what + ": expected a finite number");
}
void RunAircraftVerticalSpeed(Runner& r, const ScenarioStep& s) {
  r.aircraft().set_manual_vertical_speed_fpm(s.number);
}
void RunAircraftGroundSpeed(Runner& r, const ScenarioStep& s) {
  SetAircraftGroundSpeed(r.aircraft(), r.aircraft_vars(), r.S(), s.number);
}

void ParseExpectTooltip(const Args& a, ParseState& state, ScenarioStep& s) {
  a.Count(3, 3);
  if (!state.tooltip_seen) a.Fail("expect tooltip without a tooltip command before it");
  // Token 2, after the two words of the verb.
  s.text = a[2].text;
}
void RunExpectTooltip(Runner& r, const ScenarioStep& s) {
  if (r.tooltip != s.text) r.Fail("expected tooltip \"" + s.text + "\", saw \"" + r.tooltip + "\"");
}
std::string WriteExpectTooltip(const ScenarioStep& s) { return "\"" + s.text + "\""; }

// GAUGE INDEX|ELEMENT at tokens 2 and 3: an element by its place in drawing
// order, or by its name (found when the step runs).
void ParseElement(const Args& a, ScenarioStep& s) {
  s.text = a[2].text;
  // A whole number is an index from 1; anything else is an element's name, with a placeholder 0 at
  // ints[0].
  if (IsWholeNumber(a[3].text)) {
    s.ints.push_back(a.Int(3, "element index (1 = the root)", 1, INT32_MAX));
  } else {
    s.name = a[3].text;
    s.ints.push_back(0);
  }
}
std::string WriteElement(const ScenarioStep& s) {
  return ScenarioName(s.text) + " " + (s.name.empty() ? FirstInt(s) : ScenarioName(s.name));
}
// "'HDG light' of 'S_TEC55'" or "element 3 of 'S_TEC55'", for messages.
std::string ElementWhere(const ScenarioStep& s, int index) {
  return (s.name.empty() ? "element " + std::to_string(index) : "'" + s.name + "'") + " of '" + s.text + "'";
}

void ParseExpectValue(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(5, 5);
  ParseElement(a, s);
  // The literal `hidden` at token 4 sets the flag; any other token must be a number.
  s.flag = a[4].text == "hidden";
  if (!s.flag) s.number = a.Real(4, "expected value (or hidden)");
}
void RunExpectValue(Runner& r, const ScenarioStep& s) {
  const int index = r.ElementIndex(s);
  const ElementState st = r.S().Element(s.text, index);
  const std::string where = ElementWhere(s, index);
  std::string seen;
  // Icons are described by the frame they show, and as hidden when they have none.
  if (st.kind == kElementIcon) {
    seen = st.frame ? "frame " + std::to_string(*st.frame) : "hidden (value " + MessageNumber(st.value) + ")";
  } else {
    seen = st.drawn ? "value " + MessageNumber(st.value) : "hidden (value " + MessageNumber(st.value) + ")";
  }
  bool ok;
  if (s.flag) {
    // A `hidden` expectation passes whenever the element is not drawn, whatever its value.
    ok = !st.drawn;
  } else if (st.kind == kElementIcon) {
    // An icon's frame is compared exactly: expecting 2 matches frame 2 only.
    ok = st.frame.has_value() && static_cast<double>(*st.frame) == s.number;
  } else {
    // Other kinds must be drawn and within Close's tolerance.
    ok = st.drawn && Close(st.value, s.number);
  }
  if (!ok) {
    r.Fail("expected " + where + " " + (s.flag ? std::string("hidden") : MessageNumber(s.number)) + ", saw " + seen);
  }
}
std::string WriteExpectValue(const ScenarioStep& s) {
  return WriteElement(s) + " " + (s.flag ? "hidden" : ScenarioNumber(s.number));
}

// A needle's angle as drawn, in degrees clockwise on screen from pointing
// right (the direction the needle's bitmap is drawn in): after the failures
// and the gauge's needle table. Compared the short way round the dial.
void ParseExpectAngle(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(5, 6);
  ParseElement(a, s);
  s.number = a.Real(4, "expected angle in degrees");
  if (!std::isfinite(s.number)) a.Fail("expect angle: expected a finite angle in degrees");
  // The default is set first and replaced only when the sixth token is there.
  s.tolerance = kAngleTolerance;
  if (a.size() == 6) {
    s.tolerance = a.Real(5, "angle tolerance in degrees");
    // Written as a negated range so a NaN tolerance is rejected too.
    if (!(s.tolerance >= 0 && s.tolerance <= 180)) a.Fail("expect angle: expected a tolerance from 0 to 180 degrees");
  }
}
void RunExpectAngle(Runner& r, const ScenarioStep& s) {
  const int index = r.ElementIndex(s);
  const ElementState st = r.S().Element(s.text, index);
  const std::string where = ElementWhere(s, index);
  if (st.kind != kElementNeedle) r.Fail(where + " is not a needle; expect angle reads needles");
  constexpr double kPi = 3.14159265358979323846;
  // The element state's angle is in radians; messages and expectations are in degrees.
  const double seen = st.angle * 180.0 / kPi;
  // remainder gives the short way round: seeing 359 when 1 is expected gives -2, which a tolerance
  // of 2 accepts.
  const double off = std::remainder(seen - s.number, 360.0);  // -180..180
  const std::string want = "expected " + where + " at " + MessageNumber(s.number) + " degrees (within " +
                           MessageNumber(s.tolerance) + ")";
  if (!st.drawn) r.Fail(want + ", saw it hidden");
  if (!(std::fabs(off) <= s.tolerance)) {
    // The seen angle is shown as expected plus the offset, so it reads within 180 of what was
    // asked: 359 against 1 shows as -1.
    r.Fail(want + ", saw " + MessageNumber(s.number + off) + " (value " + MessageNumber(st.value) + ")");
  }
}
std::string WriteExpectAngle(const ScenarioStep& s) {
  // The tolerance is always written, so a default 0.5 appears in the line.
  return WriteElement(s) + " " + ScenarioNumber(s.number) + " " + ScenarioNumber(s.tolerance);
}

// Whether an element is drawn this update: failures, an icon's frame out of
// range and a slider with nowhere to go all hide it. `flag`: expect drawn.
void ParseExpectDrawn(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(4, 4);
  ParseElement(a, s);
  // Shared by `expect drawn` and `expect hidden`; token 1 says which was asked.
  s.flag = a[1].text == "drawn";
}
void RunExpectDrawn(Runner& r, const ScenarioStep& s) {
  const int index = r.ElementIndex(s);
  const ElementState st = r.S().Element(s.text, index);
  if (st.drawn == s.flag) return;
  std::string why = " (value " + MessageNumber(st.value) + ")";
  // A hiding failure is named as the cause instead of the value.
  if (st.failure_action == kFailActionHide) why = " (a failure hides it)";
  r.Fail("expected " + ElementWhere(s, index) + " " + (s.flag ? "drawn" : "hidden") + ", saw it " +
         (st.drawn ? "drawn" : "hidden") + why);
}

void ParseExpectEvents(const Args& a, ParseState&, ScenarioStep& s) {
  if (a.size() < 3) a.FailUsage();
  // `none` leaves the list empty and the flag off, so the run requires that nothing was sent.
  if (a.size() == 3 && a[2].text == "none") return;
  if (a.size() == 3 && a[2].text == "any") {
    s.flag = true;
    return;
  }
  for (size_t i = 2; i < a.size(); ++i) s.events.push_back(a.Event(i));
}
// `any`: what came so far is let go unchecked (a recording's setup).
void RunExpectEvents(Runner& r, const ScenarioStep& s) {
  // `any` passes at once; otherwise the counts must agree before events are compared in order.
  bool ok = s.flag || s.events.size() == r.events.size();
  for (size_t i = 0; !s.flag && ok && i < s.events.size(); ++i) {
    // An expected event with no value matches the sent event whatever its value.
    ok = s.events[i].event == r.events[i].event && (!s.events[i].value || *s.events[i].value == r.events[i].value);
  }
  if (!ok) {
    std::string want, seen;
    for (const auto& e : s.events) want += (want.empty() ? "" : " ") + EventText(e.event, e.value);
    for (const SentEvent& e : r.events) seen += (seen.empty() ? "" : " ") + EventText(e.event, e.value);
    r.Fail("expected events " + (want.empty() ? "none" : want) + ", saw " + (seen.empty() ? "none" : seen));
  }
  // Reached only when the check passed, since Fail throws; the next expectation sees only later
  // events.
  r.events.clear();
}
std::string WriteExpectEvents(const ScenarioStep& s) {
  if (s.flag) return "any";
  std::string out;
  for (const auto& e : s.events) out += (out.empty() ? "" : " ") + EventText(e.event, e.value);
  return out.empty() ? "none" : out;
}

void ParseExpectSounds(const Args& a, ParseState&, ScenarioStep& s) {
  if (a.size() < 3) a.FailUsage();
  // Only unquoted `none` and `any` are keywords; quoted, they are sound names.
  if (a.size() == 3 && a[2].text == "none" && !a[2].quoted) return;
  if (a.size() == 3 && a[2].text == "any" && !a[2].quoted) {
    s.flag = true;
    return;
  }
  for (size_t i = 2; i < a.size(); ++i) s.sounds.push_back(a[i].text);
}
void RunExpectSounds(Runner& r, const ScenarioStep& s) {
  bool ok = s.flag || s.sounds.size() == r.sounds.size();
  // Sounds are compared by name, in order; flags and whether the file was found are not checked.
  for (size_t i = 0; !s.flag && ok && i < s.sounds.size(); ++i) ok = s.sounds[i] == r.sounds[i].name;
  if (!ok) {
    std::string want, seen;
    for (const std::string& n : s.sounds) want += (want.empty() ? "\"" : " \"") + n + "\"";
    for (const PlayedSound& p : r.sounds) seen += (seen.empty() ? "\"" : " \"") + p.name + "\"";
    r.Fail("expected sounds " + (want.empty() ? "none" : want) + ", saw " + (seen.empty() ? "none" : seen));
  }
  r.sounds.clear();
}
// Always quoted: a sound named none is not "none".
std::string WriteExpectSounds(const ScenarioStep& s) {
  if (s.flag) return "any";
  std::string out;
  for (const std::string& n : s.sounds) out += (out.empty() ? "\"" : " \"") + n + "\"";
  return out.empty() ? "none" : out;
}

void ParseExpectVar(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(4, 4);
  s.var = a.Var(2);
  s.number = a.Real(3, "expected value");
}
void RunExpectVar(Runner& r, const ScenarioStep& s) {
  const double seen = ReadVariable(r.S(), s.var);
  if (!Close(seen, s.number)) {
    r.Fail("expected " + s.var.name + " " + MessageNumber(s.number) + ", saw " + MessageNumber(seen));
  }
}

void ParseSnapshot(const Args& a, ParseState&, ScenarioStep& s) {
  a.Count(2, 2);
  // SnapshotNameProblem returns "" for an acceptable name, else the message to fail with.
  const std::string problem = SnapshotNameProblem(a[1].text);
  if (!problem.empty()) a.Fail(problem);
  s.text = a[1].text;
}
void RunSnapshot(Runner& r, const ScenarioStep& s) { r.Snapshot(s.text); }

// Rows sharing a first word are one verb's forms; the first words' order is
// the order an unknown command is told them in.
const ScenarioVerb kVerbs[] = {
    {"panel", "panel FILE", ParsePanel, RunPanel, TheName},
    {"gauge", "gauge NAME [x y [w [h]]]", ParseGauge, RunGauge, NameAndInts},
    {"set", "set VAR VALUE", ParseSet, RunSet, VarAndNumber},
    {"gps absent-until", "gps absent-until N", ParseGpsAbsentUntil, RunGpsAbsentUntil, FirstInt},
    {"gps size", "gps size N", ParseGpsSize, RunGpsSize, FirstInt},
    {"time", "time HH:MM:SS[.FFF] [utc-offset H]", ParseTime, RunTime, WriteTime},
    {"updates-done", "updates-done N", ParseUpdatesDone, RunUpdatesDone, FirstInt},
    {"fail", "fail KEY on|off", ParseFail, RunFail, WriteFail},
    {"run", "run N", ParseRun, RunRun, FirstInt},
    {"click", "click GAUGE X Y | click GAUGE AREA", ParseClick, RunClick, GaugeAndPosition},
    {"hold", "hold GAUGE X Y N | hold GAUGE AREA N", ParseHold, RunHold, GaugeAndPosition},
    {"drag", "drag GAUGE X1 Y1 X2 Y2 STEPS", ParseDrag, RunDrag, NameAndInts},
    // Button down as the previewer's: the click now, repeats from the 8th
    // update held (kPressRepeatAfterUpdates).
    {"press", "press GAUGE X Y | press GAUGE AREA", ParsePress, RunPress, GaugeAndPosition},
    {"move", "move X Y", ParseMove, RunMove, Ints},
    {"release", "release", ParseRelease, RunRelease, NoArguments},
    {"tooltip", "tooltip GAUGE X Y | tooltip GAUGE AREA", ParseTooltip, RunTooltip, GaugeAndPosition},
    {"night", "night on|off", ParseNight, RunNight, OnOff},
    // The previewer's aircraft, flown before every update from `aircraft on`.
    {"aircraft on", "aircraft on", ParseAircraftOn, RunAircraftOn, NoArguments},
    {"aircraft vertical-speed", "aircraft vertical-speed FPM", ParseAircraftSetting, RunAircraftVerticalSpeed,
     TheNumber},
    {"aircraft ground-speed", "aircraft ground-speed KT", ParseAircraftSetting, RunAircraftGroundSpeed, TheNumber},
    {"expect tooltip", "expect tooltip \"TEXT\"", ParseExpectTooltip, RunExpectTooltip, WriteExpectTooltip},
    {"expect value", "expect value GAUGE INDEX|ELEMENT VALUE|hidden", ParseExpectValue, RunExpectValue, WriteExpectValue},
    // The tolerance in degrees, kAngleTolerance when not given.
    {"expect angle", "expect angle GAUGE INDEX|ELEMENT DEG [TOLERANCE] (clockwise from pointing right; tolerance 0.5)",
     ParseExpectAngle, RunExpectAngle, WriteExpectAngle},
    {"expect drawn", "expect drawn GAUGE INDEX|ELEMENT", ParseExpectDrawn, RunExpectDrawn, WriteElement},
    {"expect hidden", "expect hidden GAUGE INDEX|ELEMENT", ParseExpectDrawn, RunExpectDrawn, WriteElement},
    {"expect events", "expect events EVENT[:VALUE] ... | expect events none | expect events any", ParseExpectEvents, RunExpectEvents,
     WriteExpectEvents},
    {"expect sounds", "expect sounds \"NAME\" ... | expect sounds none | expect sounds any", ParseExpectSounds, RunExpectSounds,
     WriteExpectSounds},
    {"expect var", "expect var VAR VALUE", ParseExpectVar, RunExpectVar, VarAndNumber},
    {"snapshot", "snapshot FILE.png", ParseSnapshot, RunSnapshot, TheName},
};

// With no blank, find gives npos and the whole string is returned.
std::string_view FirstWord(std::string_view words) { return words.substr(0, words.find(' ')); }
// "" for a verb of one word.
std::string_view SecondWord(std::string_view words) {
  const size_t blank = words.find(' ');
  return blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
}

// What a line of this first word should be: every form's usage where they
// fit on a short line (a wrong count of arguments is told them all), else
// the forms' second words (and a wrong count is told its own form's usage).
struct Forms {
  std::string usage;
  bool whole;
};
// Gathers, in table order, every row whose first word matches.
Forms FormsOf(std::string_view first) {
  std::string all, seconds;
  for (const ScenarioVerb& v : kVerbs) {
    if (FirstWord(v.words) != first) continue;
    all += (all.empty() ? "" : " | ") + std::string(v.usage);
    seconds += (seconds.empty() ? "" : "|") + std::string(SecondWord(v.words));
  }
  constexpr size_t kShortLine = 80;
  // "gps absent-until N | gps size N" fits, so both forms are shown; the expect forms together run
  // past 80 characters.
  if (all.size() <= kShortLine) return {all, true};
  // For expect this gives "expect tooltip|value|angle|drawn|hidden|events|sounds|var ...".
  return {std::string(first) + " " + seconds + " ...", false};
}

[[noreturn]] void UnknownCommand(const Args& a) {
  std::vector<std::string_view> firsts;
  for (const ScenarioVerb& v : kVerbs) {
    // Only consecutive repeats are dropped, which lists each first word once because rows sharing
    // a first word sit together in the table.
    if (firsts.empty() || firsts.back() != FirstWord(v.words)) firsts.push_back(FirstWord(v.words));
  }
  std::string list;
  for (size_t i = 0; i < firsts.size(); ++i) {
    // Joined as "a, b or c".
    list += (i == 0 ? "" : i + 1 == firsts.size() ? " or " : ", ") + std::string(firsts[i]);
  }
  a.Fail("unknown command '" + Quoted(a[0].text) + "'; expected " + list);
}

}  // namespace

ScenarioStep ParseStep(Args& args, ParseState& state) {
  const std::string& first = args[0].text;
  const ScenarioVerb* verb = nullptr;
  bool known = false;
  for (const ScenarioVerb& v : kVerbs) {
    if (FirstWord(v.words) != first) continue;
    known = true;
    const std::string_view second = SecondWord(v.words);
    // A one-word verb takes the line whatever follows; a two-word verb needs token 1 to be its
    // second word.
    if (second.empty() || second == args.Word(1)) {
      verb = &v;
      break;
    }
  }
  // UnknownCommand throws, listing every first word.
  if (!known) UnknownCommand(args);
  const Forms forms = FormsOf(first);
  // All forms' usage is set first so that a second word no form has fails with that list.
  args.SetUsage(forms.usage);
  if (verb == nullptr) args.FailUsage();
  // When the forms were too long to list, a line that chose one is told only that form's usage.
  if (!forms.whole) args.SetUsage(verb->usage);
  ScenarioStep step;
  step.verb = verb;
  verb->parse(args, state, step);
  return step;
}

const ScenarioVerb& VerbNamed(std::string_view words) {
  for (const ScenarioVerb& v : kVerbs) {
    if (words == v.words) return v;
  }
  // The header's logic_error: a name that is no verb is the caller's mistake, not the scenario's.
  throw std::logic_error("no scenario verb '" + std::string(words) + "'");
}

ScenarioStep StepOf(std::string_view words) {
  ScenarioStep step;
  step.verb = &VerbNamed(words);
  return step;
}

std::string ScenarioLine(const ScenarioStep& step) {
  const std::string arguments = step.verb->write(step);
  // A verb with no arguments writes only its words, as "release".
  return step.verb->words + (arguments.empty() ? "" : " " + arguments);
}

// Compares addresses, so it holds only for steps whose verb points into kVerbs, as ParseStep and
// StepOf set them.
bool ScenarioStep::Is(std::string_view words) const { return verb == &VerbNamed(words); }

std::string ScenarioNumber(double v) {
  // The shortest that reads back as the same double: 4500, not 4500.0000000000009.
  char buf[40];
  // Whole numbers in full (2500, not 2.5e+03).
  if (std::trunc(v) == v && std::fabs(v) < 1e15) {
    // Whole numbers below 1e15 print in full; -0.0 prints as "-0".
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // Precision grows until the text reads back as the same double: 0.1 stops at one digit, and 17
  // digits are enough for any double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    // NaN never equals itself, so it stops at the first pass instead of going on to 17 digits.
    if (std::isnan(v) || std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string ScenarioName(const std::string& name) {
  // Empty names and names with a blank, tab or '#' are quoted, as "HDG light" becomes "\"HDG
  // light\""; others are written bare.
  return name.find_first_of(" \t#") == std::string::npos && !name.empty() ? name : "\"" + name + "\"";
}

}  // namespace talvor
