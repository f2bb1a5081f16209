// Scenarios: parsing errors, running against the test module, failed
// expectations and traces.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "emulator/script/scenario.h"
#include "emulator/script/trace.h"
#include "tests/test_support.h"

namespace {

using talvor::ParseScenario;
using talvor::ScenarioFailure;
using talvor::ScenarioParseError;

// Options each test here starts from: the test module in place of the default one, and snapshots
// turned off, so a scenario may carry a `snapshot` line.
talvor::ScenarioOptions TestOptions() {
  talvor::ScenarioOptions o;
  o.module_path = talvor::testing::TestModulePath();
  o.snapshots = false;
  return o;
}

// Parses under the name t.scenario, which is the prefix every expected message below is matched
// against ("t.scenario:LINE: ..."), then runs the result with the given options.
void RunText(const std::string& text, talvor::ScenarioOptions options = TestOptions()) {
  talvor::RunScenario(ParseScenario(text, "t.scenario"), options);
}

TEST(EmulatorScenarioParse, UnparsableLinesNameTheLineAndWhatWasExpected) {
  const struct {
    std::string line;  // written as line 2
    std::string message;
  } cases[] = {
      {"run", "t.scenario:2: expected: run N"},
      {"run -1", "t.scenario:2: run: -1 is out of range"},
      {"run many", "t.scenario:2: run: expected a whole number, got 'many'"},
      {"jump 3", "t.scenario:2: unknown command 'jump'; expected panel, gauge, set"},
      {"set VarAvionicMaster 1", "t.scenario:2: unknown variable 'VarAvionicMaster' (did you mean VarAvionicsMaster"},
      {"set altitude-feet 10", "(did you mean altitude-ft"},
      {"set VarSimRate fast", "t.scenario:2: set VarSimRate: expected a number, got 'fast'"},
      {"expect events EvtApHeadinHold", "unknown event 'EvtApHeadinHold' (did you mean EvtApHeadingHold"},
      {"expect events EvtApMaster:x", "t.scenario:2: event value: expected a whole number"},
      {"expect events", "expected: expect events EVENT[:VALUE] ... | expect events none"},
      {"click \"Davtron 803 10 10", "t.scenario:2: a quoted text has no closing \""},
      {"click Airspeed 10", "t.scenario:2: expected: click GAUGE X Y"},
      {"gauge Airspeed 10", "expected: gauge NAME [x y [w [h]]]"},
      {"drag G 1 2 3 4", "expected: drag GAUGE X1 Y1 X2 Y2 STEPS"},
      {"time 24:00:00", "t.scenario:2: time: expected HH:MM:SS"},
      {"time 10:00:00 utc 2", "expected: time HH:MM:SS[.FFF] [utc-offset H]"},
      {"time 10:00:00.99", "t.scenario:2: time: the clock goes in 18ths of a second; .99 rounds to the next second"},
      {"time 10:00:00.", "t.scenario:2: time: expected a fraction of a second after the '.'"},
      {"time 10:00:00.-5", "t.scenario:2: time: expected a fraction of a second after the '.'"},
      {"run 1\nupdates-done 5", "t.scenario:3: updates-done: only before the first update a line runs"},
      {"fail 3 maybe", "t.scenario:2: fail: expected on or off, got 'maybe'"},
      {"fail wings on", "failure key (a number or engine"},
      {"gps lost 3", "expected: gps absent-until N | gps size N"},
      {"expect tooltip \"x\"", "expect tooltip without a tooltip command before it"},
      {"expect value G 0 1", "element index (1 = the root): 0 is out of range"},
      {"expect value G 2 bright", "expected value (or hidden): expected a number, got 'bright'"},
      {"expect colour G", "expected: expect tooltip|value|angle|drawn|hidden|events|sounds|var"},
      {"expect angle G 2 north", "t.scenario:2: expected angle in degrees: expected a number, got 'north'"},
      {"expect angle G 2 inf", "t.scenario:2: expect angle: expected a finite angle in degrees"},
      {"expect angle G 2 10 -1", "t.scenario:2: expect angle: expected a tolerance from 0 to 180 degrees"},
      {"expect angle G 2", "t.scenario:2: expected: expect angle GAUGE INDEX|ELEMENT DEG [TOLERANCE]"},
      {"expect drawn G", "t.scenario:2: expected: expect drawn GAUGE INDEX|ELEMENT"},
      {"press G 1", "t.scenario:2: expected: press GAUGE X Y"},
      {"press G 1 y", "t.scenario:2: press position: expected a whole number, got 'y'"},
      {"move 1 2", "t.scenario:2: move without a press before it"},
      {"release", "t.scenario:2: release without a press before it"},
      {"night dim", "t.scenario:2: night: expected on or off, got 'dim'"},
      {"aircraft", "t.scenario:2: expected: aircraft on | aircraft vertical-speed FPM | aircraft ground-speed KT"},
      {"aircraft vertical-speed 500", "t.scenario:2: aircraft vertical-speed before 'aircraft on'"},
      {"aircraft on now", "expected: aircraft on |"},
      // Past the limits a line may ask for, the limit is named.
      {"run 2147483647", "t.scenario:2: run: 2147483647 is out of range (0..100000)"},
      {"hold G 1 1 2147483647", "t.scenario:2: hold updates: 2147483647 is out of range (0..100000)"},
      {"drag G 1 1 2 2 100001", "t.scenario:2: drag steps: 100001 is out of range (0..100000)"},
      // A snapshot is a file within the snapshot folder, never a path.
      {"snapshot ../victim.txt", "t.scenario:2: snapshot: '../victim.txt' is not a file name"},
      {"snapshot /tmp/x.png", "t.scenario:2: snapshot: '/tmp/x.png' is not a file name"},
      {"snapshot shots/x.png", "snapshot: 'shots/x.png' is not a file name"},
      {"snapshot ..\\x.png", "snapshot: '..\\x.png' is not a file name"},
      {"snapshot C:x.png", "snapshot: 'C:x.png' is not a file name"},
      {"snapshot ..", "snapshot: '..' is not a file name"},
      // What the user wrote is quoted short, control bytes escaped.
      {"wob\x01" "ble 1", "t.scenario:2: unknown command 'wob\\x01ble'"},
      {"run 1\x1b", "t.scenario:2: run: expected a whole number, got '1\\x1B'"},
      {std::string(100, 'w'), "unknown command '" + std::string(80, 'w') + "...(100 bytes)'; expected panel"},
  };
  for (const auto& c : cases) {
    try {
      ParseScenario(std::string("# comment\n") + c.line + "\n", "t.scenario");
      // Reached only when nothing was thrown; an exception of another type escapes the try and
      // fails the test on its own.
      ADD_FAILURE() << c.line << " parsed";
    } catch (const ScenarioParseError& e) {
      // find rather than equality: several messages go on past the quoted part, for example with
      // the list of known commands after "unknown command".
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Ten lines of `run 100000` come to exactly 1000000 updates, which is still accepted. An eleventh
// line adding 1, 5 or 7 brings the total to 1000001, 1000005 or 1000007, so hold's update count
// and drag's step count both add to the total.
TEST(EmulatorScenarioParse, AScenarioAsAWholeIsBounded) {
  // Each line within its limit, together past the scenario's.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "run 100000\n";
  EXPECT_EQ(ParseScenario(text, "t.scenario").steps.size(), 10u);
  const struct {
    std::string more;  // line 11
    std::string message;
  } cases[] = {
      {"run 1", "t.scenario:11: this line brings the scenario to 1000001 updates, more than the 1000000"},
      {"hold G 1 1 5", "t.scenario:11: this line brings the scenario to 1000005 updates"},
      {"drag G 1 1 2 2 7", "t.scenario:11: this line brings the scenario to 1000007 updates"},
  };
  for (const auto& c : cases) {
    try {
      ParseScenario(text + c.more + "\n", "t.scenario");
      ADD_FAILURE() << c.more << " parsed";
    } catch (const ScenarioParseError& e) {
      // Compared with 0, not npos: the message has to begin with this text, line number first, not
      // merely contain it.
      EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
    }
  }
  // A huge line is refused by its length, quoted in a few dozen characters.
  try {
    // 20 << 20 is 20971520 bytes, far over the 4096 a line may have; the refusal names that length
    // and must stay under 250 bytes, so the line itself is quoted only briefly.
    ParseScenario("run 1\n" + std::string(20 << 20, 'x') + "\n", "t.scenario");
    ADD_FAILURE() << "parsed";
  } catch (const ScenarioParseError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find("t.scenario:2: the line is 20971520 bytes long, more than the 4096 a line may have: 'xxx"), 0u)
        << what.substr(0, 200);
    EXPECT_LT(what.size(), 250u);
  }
  // "run 1 " (6 bytes) plus 4090 spaces makes a line of exactly 4096 bytes, so a line at the limit
  // is accepted, and its trailing spaces add no arguments.
  EXPECT_EQ(ParseScenario("run 1 " + std::string(4090, ' ') + "\n", "t.scenario").steps.size(), 1u);
}

TEST(EmulatorScenarioParse, EncodingsAsEditorsSaveThem) {
  // A UTF-8 byte-order mark is read past; the lines keep their numbers.
  const talvor::Scenario s = ParseScenario("\xEF\xBB\xBF# intro\r\nrun 2\r\n", "t.scenario");
  ASSERT_EQ(s.steps.size(), 1u);
  EXPECT_EQ(s.steps[0].line, 2);
  EXPECT_EQ(s.steps[0].ints.at(0), 2);
  // UTF-16, with its mark or without, is named as such.
  using namespace std::string_literals;
  for (const std::string& text : {"\xFF\xFE#\0 \0x\0\r\0\n\0"s, "r\0u\0n\0 \0001\0"s, "\xFE\xFF\0r\0u\0n"s}) {
    try {
      ParseScenario(text, "t.scenario");
      ADD_FAILURE() << "parsed";
    } catch (const ScenarioParseError& e) {
      // STREQ: the whole message must match, with nothing after it.
      EXPECT_STREQ(e.what(), "t.scenario:1: UTF-16 text: save it as ANSI or UTF-8");
    }
  }
}

TEST(EmulatorScenarioParse, QuotesCommentsAndBlankLines) {
  const talvor::Scenario s = ParseScenario(
      "\n  # intro\nclick \"Fixture Mouse\" 15 15   # press A\nexpect sounds \"Sound\\fixture.wav\" \"none\"\n"
      "expect sounds none\n",
      "t.scenario");
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].text, "Fixture Mouse");
  EXPECT_EQ(s.steps[0].line, 3);
  // A quoted none is a sound name, while a bare none (the third step) gives an empty list.
  EXPECT_EQ(s.steps[1].sounds, (std::vector<std::string>{"Sound\\fixture.wav", "none"}))
      << "backslashes are kept; a quoted none is a name";
  EXPECT_TRUE(s.steps[2].sounds.empty());
}

// Passes only if nothing throws: every `expect` in the script has to hold.
TEST(EmulatorScenarioRun, DrivesTheModuleAndChecksWhatItShowsAndSends) {
  // Worked values: `set oat-c -12` reads back as -0.046875 in VarOutsideAirTemp, that is -12/256,
  // and as -12 under oat-c; 12:00:00 with utc-offset -3 gives VarZuluHour 12 - (-3) = 15; the drag
  // from y 20 to y 40 in 2 steps sends three throttle events, 5, 15 and 25.
  RunText(R"sc(
gauge Fixture
gauge "Fixture Mouse" 200 0
set VarApHeadingLock 2.5
set VarAirspeed 150
set VarThrottleLever 500
run 1
expect value Fixture 1 0
expect value Fixture 2 2
expect value Fixture 4 150
expect value Fixture 5 500
set VarApHeadingLock -1
fail electrical-panel on
fail 3 on
run 1
expect value Fixture 1 hidden
expect value Fixture 2 hidden
expect value Fixture 4 hidden
expect events none
click "Fixture Mouse" 35 35
hold "Fixture Mouse" 35 35 2
expect events EvtApVsRefInc EvtApVsRefInc:0 EvtApVsRefInc EvtApVsRefInc
expect var VarApVsRef 400
drag "Fixture Mouse" 70 20 70 40 2
expect events EvtThrottleSet:5 EvtThrottleSet:15 EvtThrottleSet:25
click "Fixture Mouse" 15 15
expect sounds "Sound\fixture.wav"
expect sounds none
tooltip "Fixture Mouse" 15 15
expect tooltip "Autopilot heading mode (HDG)"
set altitude-ft 4000
expect var altitude-ft 4000
set oat-c -12
expect var VarOutsideAirTemp -0.046875
expect var oat-c -12
set ground-speed-mps 10
expect var ground-speed-mps 10
time 12:00:00 utc-offset -3
expect var VarZuluHour 15
gps absent-until 1000
gps size 100
set elevator-trim 0.5
expect var elevator-trim 0.5
snapshot skipped.png
)sc");
}

TEST(EmulatorScenarioRun, AFailedExpectationNamesTheLineAndWhatWasSeen) {
  const std::string head = "gauge Fixture\ngauge \"Fixture Mouse\"\nset VarApHeadingLock 1\nrun 1\n";
  const struct {
    const char* line;  // line 5
    const char* message;
  } cases[] = {
      {"expect value Fixture 2 2", "t.scenario:5: expected element 2 of 'Fixture' 2, saw frame 1"},
      {"expect value Fixture 2 hidden", "t.scenario:5: expected element 2 of 'Fixture' hidden, saw frame 1"},
      {"expect value Fixture 4 1", "t.scenario:5: expected element 4 of 'Fixture' 1, saw value 0"},
      {"expect value Fixture 9 1", "t.scenario:5: gauge 'Fixture' has elements 1..5, not 9"},
      {"expect var VarAvionicsMaster 0", "t.scenario:5: expected VarAvionicsMaster 0, saw 1"},
      {"expect events EvtApMaster", "t.scenario:5: expected events EvtApMaster, saw none"},
      {"expect sounds \"a.wav\"", "t.scenario:5: expected sounds \"a.wav\", saw none"},
      {"click Nothing 1 1", "t.scenario:5: no instance of gauge 'Nothing' on the panel; it has 'Fixture', 'Fixture Mouse'"},
      {"gauge Nothing", "t.scenario:5: no gauge 'Nothing' in the module"},
      {"tooltip \"Fixture Mouse\" 15 15\nexpect tooltip \"HDG\"",
       "t.scenario:6: expected tooltip \"HDG\", saw \"Autopilot heading mode (HDG)\""},
      {"click \"Fixture Mouse\" 35 35\nexpect events EvtApVsRefInc:1",
       "t.scenario:6: expected events EvtApVsRefInc:1, saw EvtApVsRefInc:0"},
  };
  for (const auto& c : cases) {
    try {
      // The `expect var VarSimRate 99` after each case would fail as well; because the message
      // must name the case's own line, this shows a run stops at its first failed expectation.
      RunText(head + c.line + "\nexpect var VarSimRate 99\n");
      ADD_FAILURE() << c.line << " passed";
    } catch (const ScenarioFailure& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(EmulatorScenarioRun, APanelFileThatCannotBeReadIsBadInput) {
  // The panel line is resolved beside t.scenario, which has no folder, hence "./missing.cfg"; the
  // unreadable file is reported as ScenarioParseError, not as a ScenarioFailure.
  try {
    RunText("gauge Fixture\npanel missing.cfg\n");
    ADD_FAILURE() << "ran";
  } catch (const ScenarioParseError& e) {
    EXPECT_NE(std::string(e.what()).find("t.scenario:2: ./missing.cfg: cannot read the panel file"), std::string::npos)
        << e.what();
  }
}

TEST(EmulatorScenarioRun, ATraceHoldsEventsSoundsAndValuesInOrder) {
  // With trace_values on, each gauge instance's values are written as a line of their own, besides
  // the events and sounds.
  std::ostringstream out;
  talvor::TraceWriter trace(out);
  talvor::ScenarioOptions options = TestOptions();
  options.trace = &trace;
  options.trace_values = true;
  RunText("gauge \"Fixture Mouse\"\nrun 1\nhold \"Fixture Mouse\" 35 35 1\nclick \"Fixture Mouse\" 15 15\n", options);
  // Compared whole, so the order of lines, the key order in each and the escaping (the sound
  // name's backslash appears doubled in the JSON) are all fixed.
  EXPECT_EQ(out.str(),
            "{\"update\":1,\"instance\":0,\"gauge\":\"Fixture Mouse\",\"values\":[0.0],\"drawn\":[1]}\n"
            "{\"update\":1,\"event\":65894,\"name\":\"EvtApVsRefInc\",\"value\":0}\n"
            "{\"update\":1,\"event\":65894,\"name\":\"EvtApVsRefInc\",\"value\":0}\n"
            "{\"update\":2,\"instance\":0,\"gauge\":\"Fixture Mouse\",\"values\":[0.0],\"drawn\":[1]}\n"
            "{\"update\":2,\"sound\":\"Sound\\\\fixture.wav\",\"flags\":1,\"found\":false}\n");
}

TEST(EmulatorScenarioRun, PanelsAreFoundBesideTheScenario) {
  // `panel panel.cfg` is resolved in the scenario's own folder; gauges_dir is the test module's
  // folder, where the panel's talvor_test_module entry is looked up.
  const std::string dir = talvor::testing::FreshDir("scenario-panel");
  talvor::testing::WriteText(dir + "/panel.cfg", "[Window00]\ngauge00=talvor_test_module!Fixture Mouse, 0,0\n");
  talvor::testing::WriteText(dir + "/a.scenario", "panel panel.cfg\nclick \"Fixture Mouse\" 15 15\nexpect sounds \"Sound\\fixture.wav\"\n");
  // Fresh options rather than TestOptions: the module comes only from the panel file.
  talvor::ScenarioOptions options;
  options.gauges_dir = std::filesystem::path(talvor::testing::TestModulePath()).parent_path().string();
  talvor::RunScenario(talvor::ReadScenario(dir + "/a.scenario"), options);
}

}  // namespace

namespace {

TEST(EmulatorScenarioParse, MoveReleaseAndTheAircraftFollowWhatCameBefore) {
  // A release ends the press: the next move has none; the aircraft's
  // settings need it on; the line numbers are the file's.
  const char* text = "press G 1 1\nmove 2 2\nrelease\naircraft on\naircraft ground-speed 1e400\n";
  try {
    ParseScenario(text, "t.scenario");
    ADD_FAILURE() << "parsed";
  } catch (const ScenarioParseError& e) {
    EXPECT_NE(std::string(e.what()).find("t.scenario:5: aircraft ground-speed: expected a finite number"), std::string::npos)
        << e.what();
  }
  // After the release there is no press left, so the move is refused.
  EXPECT_THROW(ParseScenario("press G 1 1\nrelease\nmove 3 3\n", "t.scenario"), ScenarioParseError);
  // Move coordinates are any whole numbers, even negative or larger than the gauge, since no gauge
  // is known while parsing; a second press after a release is allowed, giving five steps.
  EXPECT_EQ(ParseScenario("press G 1 1\nmove -5 300\nrelease\npress G 2 2\nrelease\n", "t.scenario").steps.size(), 5u);
}

TEST(EmulatorScenarioRun, PressHoldsTheButtonAsThePreviewerDoes) {
  // The click at the press, repeats only once the previewer's hold delay
  // has passed (where `hold` repeats from the first update), a drag through
  // move, and the button up at release.
  RunText(R"sc(
gauge "Fixture Mouse"
press "Fixture Mouse" 35 35
expect events EvtApVsRefInc
run 7
expect events none
run 1
expect events EvtApVsRefInc:0
run 2
expect events EvtApVsRefInc:0 EvtApVsRefInc:0
release
run 3
expect events none
press "Fixture Mouse" 70 20
move 70 30
move 70 40
release
expect events EvtThrottleSet:5 EvtThrottleSet:15 EvtThrottleSet:25
night on
run 1
night off
)sc");
}

TEST(EmulatorScenarioRun, APressOnAGaugeNotThereFailsAtItsLine) {
  try {
    RunText("gauge Fixture\nrun 1\npress Nope 1 1\nrelease\n");
    ADD_FAILURE() << "ran";
  } catch (const ScenarioFailure& e) {
    EXPECT_NE(std::string(e.what()).find("t.scenario:3: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Nope"), std::string::npos) << e.what();
  }
}

}  // namespace
