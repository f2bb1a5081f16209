// The scenario language's verbs, one row a verb: its words, its usage, how
// it parses a line into a step, how it runs the step, and how it writes the
// step back as a line (which is how the recorder writes every line).
#pragma once

#include <string>
#include <string_view>

#include "emulator/script/parse.h"
#include "emulator/script/scenario.h"

namespace talvor {

class Runner;

struct ScenarioVerb {
  const char* words;  // "run", "expect value": the line's first one or two tokens
  const char* usage;  // "run N", what a wrong line is told it should be
  void (*parse)(const Args& args, ParseState& state, ScenarioStep& step);
  void (*run)(Runner& runner, const ScenarioStep& step);
  std::string (*write)(const ScenarioStep& step);  // the arguments after the words, as parse reads them
};

// The step a line makes; ScenarioParseError naming the line otherwise.
ScenarioStep ParseStep(Args& args, ParseState& state);

// The verb of these words; std::logic_error where no verb has them.
const ScenarioVerb& VerbNamed(std::string_view words);
// An empty step of that verb, for a writer to fill.
ScenarioStep StepOf(std::string_view words);
// The step as a line: its verb's words, then its arguments.
std::string ScenarioLine(const ScenarioStep& step);

// A number as lines write it, read back as the same double.
std::string ScenarioNumber(double v);
// A name as a token: quoted where it has blanks or a '#'.
std::string ScenarioName(const std::string& name);

}  // namespace talvor
