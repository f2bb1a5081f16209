// Text from a user's file as messages quote it, and the encodings a reader
// of 8-bit text meets.
#include "emulator/files/text.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor {
namespace {

using namespace std::string_literals;

TEST(Text, QuotedIsShortAndShowsEveryByte) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"Airspeed", "Airspeed"},
      {"Air\0speed"s, "Air\\0speed"},
      {"a\tb\r\n\x1b\x7f", "a\\tb\\r\\n\\x1B\\x7F"},
      {"caf\xE9", "caf\xE9"},  // Latin-1 as it is
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "...(81 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quoted(c.text), c.quoted) << c.quoted;
  // A huge line is quoted in about 80 characters, not echoed whole.
  EXPECT_LT(Quoted(std::string(20 << 20, 'x')).size(), 100u);
}

TEST(Text, ByteOrderMarksAndUtf16) {
  EXPECT_EQ(WithoutBom("\xEF\xBB\xBFgauge S_TEC55"), "gauge S_TEC55");
  EXPECT_EQ(WithoutBom("gauge S_TEC55"), "gauge S_TEC55");
  EXPECT_EQ(WithoutBom("\xEF\xBB"), "\xEF\xBB");
  const std::string utf16 = "UTF-16 text: save it as ANSI or UTF-8";
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"\xFF\xFEg\0a\0"s, utf16},   // little-endian with its mark
      {"\xFE\xFF\0g\0a"s, utf16},   // big-endian with its mark
      {"g\0a\0u\0"s, utf16},        // little-endian without
      {"\0g\0a"s, utf16},           // big-endian without
      {"\xEF\xBB\xBFgauge", ""},    // UTF-8
      {"gauge \xE9", ""},            // Latin-1
      {"", ""},
      {"g", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Problem(c.text), c.problem) << Quoted(c.text);
}

}  // namespace
}  // namespace talvor
