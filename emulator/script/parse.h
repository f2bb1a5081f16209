// How a scenario line becomes words, and the readers a verb parses its
// arguments with: each failure is a ScenarioParseError naming the file and
// line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/panel/variables.h"
#include "emulator/script/scenario.h"

namespace talvor {

struct Token {
  std::string text;
  bool quoted = false;
};

// What the lines so far have set up, which later lines need.
struct ParseState {
  bool tooltip_seen = false;
  bool pressed = false;   // a press not yet released
  bool aircraft = false;  // `aircraft on` seen
  int64_t updates = 0;    // asked for by the lines so far (run, hold, drag)
};

// A line's tokens, the verb's words first.
class Args {
 public:
  Args(const std::string& path, int line) : path_(path), line_(line) {}

  // Splits the text (a comment and blanks dropped, quotes kept together).
  void Split(const std::string& text);

  [[noreturn]] void Fail(const std::string& what) const;
  // The usage a wrong count of arguments names ("expected: USAGE").
  void SetUsage(std::string usage) { usage_ = std::move(usage); }
  [[noreturn]] void FailUsage() const { Fail("expected: " + usage_); }
  // Between min and max tokens in all, the verb's words included.
  void Count(size_t min, size_t max) const {
    if (tokens_.size() < min || tokens_.size() > max) FailUsage();
  }

  size_t size() const { return tokens_.size(); }
  bool empty() const { return tokens_.empty(); }
  const Token& operator[](size_t i) const { return tokens_[i]; }
  // Token i's text, or "" beyond the last.
  std::string Word(size_t i) const { return i < tokens_.size() ? tokens_[i].text : ""; }

  int64_t Int(size_t i, const std::string& what, int64_t min = INT64_MIN, int64_t max = INT64_MAX) const;
  // Tokens from..from+count-1 as coordinates (32-bit).
  void Coordinates(size_t from, size_t count, const char* what, std::vector<int64_t>& out) const;
  double Real(size_t i, const std::string& what) const;
  HostVariable Var(size_t i) const;
  ScenarioStep::Event Event(size_t i) const;

 private:
  int64_t IntOf(const std::string& text, const std::string& what, int64_t min, int64_t max) const;

  const std::string& path_;
  int line_;
  std::vector<Token> tokens_;
  std::string usage_;
};

}  // namespace talvor
