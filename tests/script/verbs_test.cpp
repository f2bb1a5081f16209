// The table of verbs: what each verb writes back is a line that parses to
// the same step, which is what makes a recording replay.
#include <gtest/gtest.h>

#include <string>

#include "emulator/script/scenario.h"
#include "emulator/script/verbs.h"

namespace talvor {
namespace {

// The fields a step carries, as one text to compare.
std::string Fields(const ScenarioStep& s) {
  // Fields joins every field of a step with '|' so that two steps compare as one string. Numbers
  // go through ScenarioNumber, the same formatting the table writes, so 4500.000 and 4500 compare
  // equal.
  std::string out = std::string(s.verb->words) + "|" + s.text + "|" + s.name + "|" + ScenarioNumber(s.tolerance) + "|";
  // Each int is followed by a comma, so {1, -2} gives "1,-2," and an empty list leaves nothing
  // between the two bars.
  for (int64_t i : s.ints) out += std::to_string(i) + ",";
  out += "|" + ScenarioNumber(s.number) + "|" + (s.flag ? "1" : "0") + "|" + s.var.name + "|";
  // An event whose value is unset is written "*". This keeps an event expected with any value
  // apart from one expected with a specific value.
  for (const auto& e : s.events) out += std::to_string(e.event) + ":" + (e.value ? std::to_string(*e.value) : "*") + ",";
  // Sound names are wrapped in angle brackets, so the boundaries between names stay visible even
  // when a name is empty.
  for (const std::string& n : s.sounds) out += "<" + n + ">";
  return out;
}

// Each case is parsed, written back with ScenarioLine and compared to the expected text. The
// written text is then parsed again, and its fields must equal the first step's. For example,
// "fail engine on" must write as "fail 2 on", and that line must parse to the very same failure.
TEST(ScenarioVerbs, EachWritesBackALineThatParsesToTheSameStep) {
  // Lines as a person may write them, and as the table writes them back.
  const struct {
    // The line as a person may type it: unquoted names, trailing zeros, symbolic names and
    // optional fields left out.
    const char* line;
    // The exact text ScenarioLine must produce. Defaults are filled in, such as "utc-offset 0" and
    // the angle tolerance 0.5, and numbers are normalised, so 1e3 becomes 1000.
    const char* written;
  } cases[] = {
      {"panel \"My Panels/panel.cfg\"", "panel \"My Panels/panel.cfg\""},
      {"gauge S_TEC55", "gauge S_TEC55"},
      {"gauge \"Throttle Lever\" 1 -2 30 40", "gauge \"Throttle Lever\" 1 -2 30 40"},
      {"set altitude-ft 0.1", "set altitude-ft 0.1"},
      {"set altitude-ft 4500.000", "set altitude-ft 4500"},
      {"set 1 0.30000000000000004", "set 1 0.30000000000000004"},
      {"set 128 1e3", "set 128 1000"},
      {"gps absent-until 5", "gps absent-until 5"},
      {"gps size 4294967295", "gps size 4294967295"},
      {"time 7:05:09", "time 07:05:09 utc-offset 0"},
      {"time 23:59:59 utc-offset -5.5", "time 23:59:59 utc-offset -5.5"},
      {"time 10:20:30.5 utc-offset 1", "time 10:20:30.500 utc-offset 1"},
      {"time 10:20:30.944", "time 10:20:30.944 utc-offset 0"},
      {"updates-done 123456", "updates-done 123456"},
      {"fail engine on", "fail 2 on"},
      {"fail 21 off", "fail 21 off"},
      {"run 108", "run 108"},
      {"click \"Davtron 803\" 10 -20", "click \"Davtron 803\" 10 -20"},
      {"hold G 1 2 3", "hold G 1 2 3"},
      {"drag G 1 2 3 4 5", "drag G 1 2 3 4 5"},
      {"tooltip \"a#b\" 1 2", "tooltip \"a#b\" 1 2"},
      {"press G 44 150", "press G 44 150"},
      {"move -1 2147483647", "move -1 2147483647"},
      {"release", "release"},
      {"night on", "night on"},
      {"night off", "night off"},
      {"aircraft on", "aircraft on"},
      {"aircraft vertical-speed -500", "aircraft vertical-speed -500"},
      {"aircraft ground-speed 95.5", "aircraft ground-speed 95.5"},
      {"expect tooltip Heading", "expect tooltip \"Heading\""},
      {"expect value G 2 hidden", "expect value G 2 hidden"},
      {"expect value \"Fixture Mouse\" 1 -0.25", "expect value \"Fixture Mouse\" 1 -0.25"},
      {"expect value S_TEC55 \"HDG light\" 1", "expect value S_TEC55 \"HDG light\" 1"},
      {"click S_TEC55 \"VS knob up\"", "click S_TEC55 \"VS knob up\""},
      {"expect angle Airspeed needle 120", "expect angle Airspeed needle 120 0.5"},
      {"expect angle G 2 -30.25 3", "expect angle G 2 -30.25 3"},
      {"expect drawn \"S_TEC55\" \"HDG light\"", "expect drawn S_TEC55 \"HDG light\""},
      {"expect hidden G 3", "expect hidden G 3"},
      {"expect events none", "expect events none"},
      {"expect events EvtApMaster:1 65894 99", "expect events EvtApMaster:1 EvtApVsRefInc 99"},
      {"expect sounds none", "expect sounds none"},
      {"expect events any", "expect events any"},
      {"expect sounds any", "expect sounds any"},
      {"expect sounds \"any\"", "expect sounds \"any\""},
      {"expect sounds \"none\" a.wav", "expect sounds \"none\" \"a.wav\""},
      {"expect var oat-c -12", "expect var oat-c -12"},
      {"snapshot out.png", "snapshot out.png"},
  };
  // Lines that need one before them to parse.
  const std::string before = "press G 1 1\ntooltip G 1 1\naircraft on\n";
  // The `before` lines come first so that verbs which need an earlier press, tooltip or "aircraft
  // on" parse. The case's own step is therefore always the last step.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Scenario read = ParseScenario(before + c.line + "\n", "t.scenario");
    const ScenarioStep& step = read.steps.back();
    EXPECT_EQ(ScenarioLine(step), c.written);
    // Parsing the written form must give back equal fields, which is what lets a recording replay
    // as it was recorded.
    const Scenario again = ParseScenario(before + c.written + "\n", "t.scenario");
    EXPECT_EQ(Fields(again.steps.back()), Fields(step));
  }
}

// Is names a verb by its words. Words that name no verb, such as the typo "rnu" or the bare prefix
// "expect", throw logic_error instead of quietly answering false.
TEST(ScenarioVerbs, AStepIsAskedForItsVerbByWordsThatNameOne) {
  const Scenario s = ParseScenario("run 1\nexpect events none\n", "t.scenario");
  EXPECT_TRUE(s.steps[0].Is("run"));
  EXPECT_FALSE(s.steps[0].Is("expect events"));
  EXPECT_TRUE(s.steps[1].Is("expect events"));
  EXPECT_THROW(s.steps[0].Is("rnu"), std::logic_error);
  EXPECT_THROW(StepOf("expect"), std::logic_error);
}

}  // namespace
}  // namespace talvor
