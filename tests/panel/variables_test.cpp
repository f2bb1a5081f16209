// The table of the host's variables: names, units, and the conversions
// between a person's units and the host's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "emulator/panel/session.h"
#include "emulator/panel/variables.h"
#include "host/catalogue.h"
#include "tests/test_support.h"

namespace talvor {
namespace {

TEST(Variables, EachNameWritesTheHostsValueInTheHostsUnit) {
  Session session(testing::TestModulePath());
  const struct {
    const char* name;
    const char* unit;
    double written;
    uint32_t token;  // 0: the GPS record's ground speed
    double host;     // what the host holds then
  } cases[] = {
      {"altitude-ft", "ft", 4000, VarAltitudeMeters, 4000 / kFeetPerMetre},
      {"oat-c", "°C", -12, VarOutsideAirTemp, -12 / 256.0},
      {"ground-speed-mps", "m/s", 10, 0, 10},
      {"VarAirspeed", "kt", 120, VarAirspeed, 120},
      {"128", "0..16383", 900, VarThrottleLever, 900},
      {"elevator-trim", "", -0.5, 100001, -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HostVariable> v = VariableByName(c.name);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->named);
    EXPECT_EQ(v->unit, c.unit);
    WriteVariable(session, *v, c.written);
    const double host = c.token == 0 ? session.GroundSpeed() : session.Get(c.token);
    EXPECT_NEAR(host, c.host, 1e-9 * std::fabs(c.host));
    EXPECT_NEAR(ReadVariable(session, *v), c.written, 1e-9 * std::fabs(c.written));
  }
}

// The suggestions stop measuring a name once it cannot be among the closest:
// the result must be what measuring every name in full and a stable sort give.
TEST(Variables, NearestNamesAreTheClosestInCandidateOrderAmongEquals) {
  const std::vector<std::string> names = {"altitude-ft", "airspeed", "ALTITUDE-M", "alt", "heading", "altitudes",
                                          "b", "", "speed", "airspeed-kt", std::string(63, 'a') + "z",
                                          std::string(64, 'a'), std::string(70, 'a') + "-ft"};
  auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
      for (size_t j = 1; j <= b.size(); ++j) {
        const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                          std::tolower(static_cast<unsigned char>(b[j - 1]));
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
      }
    }
    return d[a.size()][b.size()];
  };
  for (const std::string& want : {std::string("altitude-feet"), std::string("Airspeed"), std::string(), std::string("x"),
                                   std::string("alt"), std::string(30, 'z'), std::string(66, 'A') + "-FT",
                                   std::string(500, 'a') + "altitude"}) {
    std::vector<std::pair<size_t, std::string>> all;
    for (const std::string& n : names) all.emplace_back(distance(want, n), n);
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, names.size() + 2}) {
      std::vector<std::string> expected;
      for (size_t i = 0; i < count && i < all.size(); ++i) expected.push_back(all[i].second);
      EXPECT_EQ(NearestNames(want, names, count), expected) << "'" << want << "', " << count;
    }
  }
}

TEST(Variables, NamesTheTableDoesNotKnow) {
  EXPECT_FALSE(VariableByName("altitude-feet").has_value());
  EXPECT_FALSE(VariableByName("-3").has_value());
  EXPECT_NE(UnknownVariableMessage("altitude-feet").find("(did you mean altitude-ft"), std::string::npos);
  // A number is taken, but counts as named only where the table names it.
  EXPECT_FALSE(VariableByName("999").value().named);
  EXPECT_TRUE(VariableByName("740").value().named);
}

TEST(Variables, ConversionsNameNoTokenOfTheirOwn) {
  // A token's name is its catalogue name, also where a conversion reaches it,
  // and every named token is listed once.
  EXPECT_EQ(TokenName(VarAltitudeMeters), "VarAltitudeMeters");
  EXPECT_EQ(TokenName(VarOutsideAirTemp), "VarOutsideAirTemp");
  EXPECT_FALSE(TokenByName("altitude-ft").has_value());
  const std::vector<uint32_t> tokens = NamedTokens();
  EXPECT_EQ(std::set<uint32_t>(tokens.begin(), tokens.end()).size(), tokens.size());
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), 0u), 0);
}

TEST(Variables, AltitudeInFeetReadsBackAsTheSameWholeFeet) {
  for (double feet = -2000; feet <= 60000; feet += 1) {
    const double m = AltitudeMetresForFeet(feet);
    ASSERT_EQ(std::trunc(m * 3.28083), feet);
  }
}

}  // namespace
}  // namespace talvor
