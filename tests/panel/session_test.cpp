// The emulated host against a small test module: loading, the update cycle,
// element states, failures, variables, the GPS record, time and sounds.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "emulator/panel/host_state.h"
#include "emulator/panel/session.h"
#include "host/catalogue.h"
#include "host/records.h"
#include "tests/fixtures/fixture_log.h"
#include "tests/test_support.h"

namespace {

using talvor::ElementState;
using talvor::Session;
using talvor::testing::TestModulePath;

// Needle angles in these tests are radians, compared against fractions of this constant.
constexpr double kPi = 3.14159265358979323846;
using talvor::testing::kInf;
using talvor::testing::kNaN;

// Element places in the test gauge's drawing order.
constexpr int kRoot = 1, kIcon = 2, kString = 3, kNeedle = 4, kSlider = 5;

// The test module's log as "what tag a" lines (services carry their id).
class Fixture {
 public:
  // The log pointer is looked up in the module that the session has just loaded, so entries
  // written while the session was being built, such as the module's init, are still in it when a
  // test first calls TakeLog.
  Fixture() : session_(TestModulePath()) { log_ = talvor::testing::ModuleSymbol<FixtureLog>(TestModulePath(), "FixtureLogData"); }
  Session& s() { return session_; }

  // Formats every entry as "what tag" and appends the integer a only for svc entries, so that a
  // whole call sequence compares as one vector. Because the count is then reset, each call returns
  // only what happened since the previous call.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < log_->count; ++i) {
      const FixtureLogEntry& e = log_->entries[i];
      std::string line = std::string(e.what) + " " + e.tag;
      if (std::string(e.what) == "svc") line += " " + std::to_string(e.a);
      out.push_back(line);
    }
    // Writing the count through the pointer empties the module's own log, so its next entry lands
    // in slot 0 again.
    log_->count = 0;
    return out;
  }
  // Keeps only the raw entries of one kind, for checks on their tag, a and value fields. It still
  // empties the whole log, so entries of other kinds are lost rather than left for a later
  // TakeLog.
  std::vector<FixtureLogEntry> TakeEntries(const std::string& what) {
    std::vector<FixtureLogEntry> out;
    for (uint32_t i = 0; i < log_->count; ++i) {
      if (what == log_->entries[i].what) out.push_back(log_->entries[i]);
    }
    log_->count = 0;
    return out;
  }

 private:
  // Declared before log_, so the session and its module already exist by the time the constructor
  // body looks the log up. Once the session is destroyed, log_ must not be read.
  Session session_;
  FixtureLog* log_ = nullptr;
};

TEST(EmulatorLoad, RefusesWhatIsNotAGaugeModuleWithAClearMessage) {
  const std::string dir = talvor::testing::FreshDir("load-errors");
  talvor::testing::WriteText(dir + "/text.so", "not an ELF file");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir + "/missing.so", "module not found: " + dir + "/missing.so"},
      {dir + "/text.so", "cannot load module " + dir + "/text.so"},
      // A shared object without ImportTable and Linkage.
      {"/lib/x86_64-linux-gnu/libm.so.6", "not a gauge module"},
  };
  for (const auto& c : cases) {
    // The rfind(…, 0) == 0 test is a prefix match, so only the "not a gauge" case is skipped, and
    // only on systems where that libm path does not exist.
    if (!std::filesystem::exists(c.path) && c.message.rfind("not a gauge", 0) == 0) continue;
    try {
      // Construction is expected to throw; reaching the next line means the path was accepted.
      Session s(c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const std::runtime_error& e) {
      // Only a substring is required, so the message may carry more detail around the expected
      // text.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(EmulatorLoad, RefusesGaugesItCannotDrawNamingWhatIsWrong) {
  Session s(TestModulePath());
  // Names come back in the module's own order, and the exact strings are what AddGauge matches
  // against.
  EXPECT_EQ(s.GaugeNames(), (std::vector<std::string>{"Fixture", "Fixture Mouse", "Fixture Missing", "Fixture Loop",
                                                      "Fixture Bad Bitmap"}));
  const struct {
    std::string gauge;
    std::vector<std::string> fragments;
  } cases[] = {
      {"fixture", {"no gauge 'fixture'", "'Fixture', 'Fixture Mouse'"}},  // case matters
      {"Fixture  Mouse", {"no gauge 'Fixture  Mouse'"}},                  // so do blanks
      // Control bytes are shown escaped: a NUL would end the message there.
      {std::string("Fixture\0Mouse\x01", 14), {"no gauge 'Fixture\\0Mouse\\x01' in the module; it has"}},
      {"Fixture Missing", {"bitmap 0x1f1", "not shipped", "talvor_test_module.bitmaps/"}},
      {"Fixture Loop", {"Fixture Loop", "loop"}},
  };
  for (const auto& c : cases) {
    try {
      s.AddGauge(c.gauge);
      ADD_FAILURE() << c.gauge << " was added";
    } catch (const std::exception& e) {
      // The catch takes any std::exception, so the error type may differ from case to case; only
      // the text fragments are checked.
      for (const std::string& f : c.fragments) EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
    }
  }
  // Five refusals in a row must leave the instance count at zero, not partly built gauges.
  EXPECT_EQ(s.InstanceCount(), 0) << "a refused gauge leaves nothing behind";
}

#if TALVOR_HAVE_RASTER
TEST(EmulatorLoad, ABitmapThatDoesNotDecodeIsNamedWhenDrawn) {
  Session s(TestModulePath());
  s.AddGauge("Fixture Bad Bitmap");
  // Adding and updating this gauge raise no error; the bitmap that does not decode is only
  // reported when the gauge is rendered.
  s.Run();
  try {
    s.RenderGauge("Fixture Bad Bitmap");
    ADD_FAILURE() << "rendered";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bitmap 0x1fe (1fe.bmp in"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("does not decode: "), std::string::npos) << e.what();
  }
}
#endif

TEST(EmulatorLoad, OneSessionAtATimeAndEachStartsWithFreshModuleState) {
  {
    Fixture f;
    f.s().AddGauge("Fixture");
    f.s().Run(3);
    // While the first session is alive, constructing a second one throws.
    EXPECT_THROW(Session second(TestModulePath()), std::runtime_error);
  }
  Fixture again;
  // After the scope, the log holds only the init entry of a fresh load; nothing from the earlier
  // gauge and its three updates remains.
  EXPECT_EQ(again.TakeLog(), (std::vector<std::string>{"init -"})) << "the module was unloaded and loaded afresh";
}

TEST(EmulatorUpdate, ServicesAndCallbacksRunInTheHostsOrder) {
  Fixture f;
  // Discards the init entry, so the comparison below sees only what AddGauge triggers.
  f.TakeLog();
  f.s().AddGauge("Fixture");
  f.s().AddGauge("Fixture Mouse");
  // Adding a gauge alone runs services 2 to 5 for it, one gauge completely before the next, in the
  // order they were added.
  EXPECT_EQ(f.TakeLog(), (std::vector<std::string>{"svc F 2", "svc F 3", "svc F 4", "svc F 5", "svc M 2", "svc M 3",
                                                   "svc M 4", "svc M 5"}));
  f.s().Run();
  // Gauge by gauge: pre-update, the value callbacks in drawing order (the
  // icon, then the string listed under it), post-update, then the draw.
  EXPECT_EQ(f.TakeLog(), (std::vector<std::string>{"svc F 6", "cb A", "cb C", "svc F 7", "svc F 10", "gps rec",
                                                   "svc F 11", "svc M 6", "svc M 7", "svc M 10", "svc M 11"}));
  // One Run is one update of every gauge, counted once and not once per gauge.
  EXPECT_EQ(f.s().UpdateCount(), 1u);
}

TEST(EmulatorUpdate, KillServicesAndDeinitRunWhenTheSessionEnds) {
  void* keep = nullptr;
  FixtureLog* log = nullptr;
  {
    Fixture f;
    f.s().AddGauge("Fixture");
    f.TakeLog();
    // An extra reference keeps the module, and its log, past the session.
    keep = ::dlopen(TestModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(keep, nullptr);
    log = static_cast<FixtureLog*>(::dlsym(keep, "FixtureLogData"));
  }
  std::vector<std::string> seen;
  for (uint32_t i = 0; i < log->count; ++i) {
    // Unlike TakeLog, a is printed for every entry here, which is how the deinit entry's 0 shows.
    seen.push_back(std::string(log->entries[i].what) + " " + log->entries[i].tag + " " + std::to_string(log->entries[i].a));
  }
  ::dlclose(keep);
  EXPECT_EQ(seen, (std::vector<std::string>{"svc F 12", "svc F 13", "deinit - 0"}));
}

TEST(EmulatorUpdate, CallbacksSeeTheirSourcesRefreshed) {
  Fixture f;
  f.s().AddGauge("Fixture");
  // Set before Run, so the value entries below show what the callback read during that update.
  f.s().Set(VarApHeadingLock, 2.0);
  f.TakeLog();
  f.s().Run();
  const std::vector<FixtureLogEntry> cb = f.TakeEntries("cb");
  ASSERT_EQ(cb.size(), 2u);
  EXPECT_EQ(cb[0].value, 2.0) << "the icon's source holds the token's value";
}

TEST(EmulatorUpdate, ElementStatesFollowDrawingOrderAndValues) {
  Fixture f;
  f.s().AddGauge("Fixture");
  f.s().Set(VarApHeadingLock, 1.5);
  f.s().Set(VarApVsRef, 500);
  f.s().Set(VarApAltitudeRef, 3000);
  f.s().Set(VarAirspeed, 50);
  f.s().Set(VarThrottleLever, 1000);
  f.s().Run();
  const int kinds[] = {kElementStatic, kElementIcon, kElementString, kElementNeedle, kElementSlider};
  // Element places are 1-based, so the kind table is indexed with place minus one.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(f.s().Element("Fixture", i).kind, static_cast<uint32_t>(kinds[i - 1]));

  EXPECT_TRUE(f.s().Element("Fixture", kRoot).drawn);
  EXPECT_FALSE(f.s().Element("Fixture", kRoot).frame.has_value());
  EXPECT_EQ(f.s().Element("Fixture", kIcon).frame, 1);
  EXPECT_EQ(f.s().Element("Fixture", kString).value, 3500.0) << "the callback's result";
  // The needle angles across these tests, 0 → −π/2, 50 → −π/4 and 200 → π/2, all lie on one
  // straight line.
  EXPECT_NEAR(f.s().Element("Fixture", kNeedle).angle, -kPi / 4, 1e-9) << "half way from up to right";
  const ElementState slider = f.s().Element("Fixture", kSlider);
  EXPECT_EQ(slider.value, 1000.0);
  // Both slider readings here fit y = 60 − value/100: 1000 gives 60 − 10 here, and 16383 gives 60
  // − 163.83 below. x stays at 80.
  EXPECT_DOUBLE_EQ(slider.y, 60 - 10.0);
  EXPECT_DOUBLE_EQ(slider.x, 80);
  // Places outside 1 to 5 throw on both sides of the range, including 0.
  EXPECT_THROW(f.s().Element("Fixture", 6), std::out_of_range);
  EXPECT_THROW(f.s().Element("Fixture", 0), std::out_of_range);
}

TEST(EmulatorUpdate, IconFramesHaveDefinedResultsForEveryValue) {
  Fixture f;
  f.s().AddGauge("Fixture");
  const struct {
    double value;
    std::optional<int> frame;
  } cases[] = {
      {0.0, 0},   {0.99, 0},        {2.999, 2},        {3.0, std::nullopt},  {-0.01, std::nullopt},
      {-1.0, std::nullopt},         {kNaN, std::nullopt}, {kInf, std::nullopt}, {-kInf, std::nullopt},
      {1e300, std::nullopt},        {-1e300, std::nullopt}, {4294967296.0, std::nullopt},
  };
  for (const auto& c : cases) {
    f.s().Set(VarApHeadingLock, c.value);
    // Each case is a fresh Set and Run on the same session, so every value is checked after a full
    // update rather than on a new gauge.
    f.s().Run();
    const ElementState icon = f.s().Element("Fixture", kIcon);
    EXPECT_EQ(icon.frame, c.frame) << c.value;
    EXPECT_EQ(icon.drawn, c.frame.has_value()) << c.value;
  }
}

TEST(EmulatorUpdate, FailuresActOnTheElementsThatListThem) {
  Fixture f;
  f.s().AddGauge("Fixture");
  f.s().Set(VarApHeadingLock, 2.0);
  f.s().Set(VarAirspeed, 200);
  f.s().Set(VarThrottleLever, 1000);
  struct Seen {
    bool root_drawn;
    std::optional<int> icon_frame;
    bool needle_drawn;
    double needle_angle;
  };
  const struct {
    std::vector<uint32_t> keys;
    Seen seen;
  } cases[] = {
      {{}, {true, 2, true, kPi / 2}},
      {{kFailElectricalPanel}, {false, 2, true, kPi / 2}},  // action 3 on the face only
      {{kFailAvionics}, {true, 0, true, -kPi / 2}},         // action 2: icon and needle as if 0
      {{kFailPitotStatic}, {true, 2, false, kPi / 2}},      // needle not drawn
      {{kFailPitotStatic, kFailAvionics}, {true, 0, false, 0}},  // not drawn wins
      {{kFailEngine}, {true, 2, true, kPi / 2}},            // action 0: nothing
  };
  for (const auto& c : cases) {
    // Failure state persists across Runs, so all four keys are cleared before each case sets its
    // own.
    for (uint32_t key : {kFailEngine, kFailPitotStatic, kFailElectricalPanel, kFailAvionics}) f.s().SetFailure(key, false);
    for (uint32_t key : c.keys) f.s().SetFailure(key, true);
    // Emptying the log here means the callback count checked at the end covers only this update.
    f.TakeLog();
    f.s().Run();
    const std::string what = "failures " + std::to_string(c.keys.size()) + (c.keys.empty() ? "" : " first " + std::to_string(c.keys[0]));
    EXPECT_EQ(f.s().Element("Fixture", kRoot).drawn, c.seen.root_drawn) << what;
    EXPECT_EQ(f.s().Element("Fixture", kIcon).frame, c.seen.icon_frame) << what;
    EXPECT_EQ(f.s().Element("Fixture", kIcon).value, 2.0) << what << ": the value is kept as the callback gave it";
    EXPECT_EQ(f.s().Element("Fixture", kNeedle).drawn, c.seen.needle_drawn) << what;
    // The angle is only meaningful while the needle is drawn, so a hidden needle's angle is left
    // unchecked.
    if (c.seen.needle_drawn) {
      EXPECT_NEAR(f.s().Element("Fixture", kNeedle).angle, c.seen.needle_angle, 1e-9) << what;
    }
    EXPECT_EQ(f.TakeEntries("cb").size(), 2u) << what << ": value callbacks run whatever failures hold";
  }
  // Key 0 is refused with invalid_argument rather than ignored.
  EXPECT_THROW(f.s().SetFailure(0, true), std::invalid_argument);
}

TEST(EmulatorUpdate, NonFiniteSliderValuesHideTheSlider) {
  Fixture f;
  f.s().AddGauge("Fixture");
  for (double v : {kNaN, kInf, -kInf}) {
    f.s().Set(VarThrottleLever, v);
    f.s().Run();
    // NaN and both infinities each leave the slider undrawn after a full update.
    EXPECT_FALSE(f.s().Element("Fixture", kSlider).drawn) << v;
  }
  f.s().Set(VarThrottleLever, 16383);
  f.s().Run();
  EXPECT_TRUE(f.s().Element("Fixture", kSlider).drawn);
  EXPECT_NEAR(f.s().Element("Fixture", kSlider).y, 60 - 163.83, 1e-9);
}

TEST(EmulatorVariables, DefaultsAndUnknownTokens) {
  Session s(TestModulePath());
  const struct {
    uint32_t token;
    double value;
  } cases[] = {
      {VarAvionicsMaster, 1.0}, {VarSimRate, 1.0},         {VarKohlsmanHg, 29.92},
      {VarKohlsmanMb, 1013.25}, {VarBusVoltage, 28.0},     {VarOutsideAirTemp, 15.0 / 256.0},
      {VarOnGround, 1.0},       {VarApHeadingLock, 0.0},   {9999, 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Get(c.token), c.value) << c.token;
  s.Set(9999, 4.5);
  EXPECT_EQ(s.Get(9999), 4.5);
  // The clock tokens are derived from the session time, so writing one directly throws instead of
  // being stored.
  EXPECT_THROW(s.Set(VarClockHour, 3), std::invalid_argument) << "the clock tokens follow the clock";
}

TEST(EmulatorVariables, ClocksAdvanceOneEighteenthOfASecondPerUpdate) {
  Session s(TestModulePath());
  auto clocks = [&] {
    return std::vector<double>{s.Get(VarClockHour), s.Get(VarClockMinute), s.Get(VarClockSecond), s.Get(VarZuluHour),
                               s.Get(VarZuluMinute)};
  };
  s.SetTime(23, 59, 59, 2.0);
  // Zulu is local minus the offset: 23:59 at offset 2 gives 21:59.
  EXPECT_EQ(clocks(), (std::vector<double>{23, 59, 59, 21, 59}));
  s.Run(17);
  // Seventeen updates are 17/18 of a second, not yet enough to roll the second over.
  EXPECT_EQ(s.Get(VarClockSecond), 59) << "17/18 s later";
  s.Run(1);
  // The eighteenth update completes the second, carrying local time to 00:00:00 and zulu to 22:00.
  EXPECT_EQ(clocks(), (std::vector<double>{0, 0, 0, 22, 0})) << "midnight local";
  s.SetTime(1, 30, 0, -5.5);
  // A negative half-hour offset works the other way: 01:30 at −5.5 gives 07:00 UTC.
  EXPECT_EQ(clocks(), (std::vector<double>{1, 30, 0, 7, 0}));
  s.SetTime(0, 10, 0, 3);
  // 00:10 at offset 3 goes back across midnight to 21:10.
  EXPECT_EQ(s.Get(VarZuluHour), 21) << "UTC is the previous evening";
  EXPECT_THROW(s.SetTime(24, 0, 0), std::invalid_argument);
  // An hour of 24 and a NaN offset are both refused.
  EXPECT_THROW(s.SetTime(1, 0, 0, std::nan("")), std::invalid_argument);
}

TEST(EmulatorVariables, GpsRecordIsBoundWhileItExists) {
  Fixture f;
  f.s().AddGauge("Fixture");
  // The record is absent for the first two updates, so the module's bind returns null twice before
  // it finds the record.
  f.s().SetGpsAbsentUntil(2);
  f.s().SetGroundSpeed(10.0);
  f.TakeLog();
  f.s().Run(3);
  const std::vector<FixtureLogEntry> gps = f.TakeEntries("gps");
  ASSERT_EQ(gps.size(), 3u) << "an unknown name binds to null (the module logs 'bad' otherwise)";
  EXPECT_STREQ(gps[0].tag, "null");
  EXPECT_STREQ(gps[1].tag, "null");
  EXPECT_STREQ(gps[2].tag, "rec");
  // The size field reads 176 unless a test changes it; the value field carries the ground speed
  // set above.
  EXPECT_EQ(gps[2].a, 176);
  EXPECT_EQ(gps[2].value, 10.0);
  f.s().SetGpsSizeField(175);
  f.s().Run();
  const std::vector<FixtureLogEntry> shorter = f.TakeEntries("gps");
  ASSERT_EQ(shorter.size(), 1u);
  // A changed size field is seen from the very next update.
  EXPECT_EQ(shorter[0].a, 175);
}

TEST(EmulatorSounds, RecordsEachCallResolvedAgainstTheSoundFolder) {
  const std::string dir = talvor::testing::FreshDir("sounds") + "/Sound";
  std::filesystem::create_directories(dir);
  Session s(TestModulePath());
  s.SetSoundDir(dir);
  s.AddGauge("Fixture Mouse");
  // Clicking before the file exists records the call with found false; the file is written only
  // after that.
  s.Click("Fixture Mouse", 15, 15);
  talvor::testing::WriteText(dir + "/fixture.wav", "RIFF");
  // Two updates pass between the clicks, so the second sound is stamped with update 2.
  s.Run(2);
  s.Click("Fixture Mouse", 15, 15);
  const std::vector<talvor::PlayedSound> sounds = s.TakeSounds();
  ASSERT_EQ(sounds.size(), 2u);
  // The name is kept exactly as the module passed it, backslash included; path is the resolved
  // file.
  EXPECT_EQ(sounds[0].name, "Sound\\fixture.wav");
  EXPECT_EQ(sounds[0].flags, kSoundAsync);
  EXPECT_EQ(sounds[0].path, dir + "/fixture.wav");
  EXPECT_FALSE(sounds[0].found) << "a missing file is noted, not an error";
  EXPECT_TRUE(sounds[1].found);
  EXPECT_EQ(sounds[1].update, 2u);
  // TakeSounds drains the record, so a second call returns nothing.
  EXPECT_TRUE(s.TakeSounds().empty());
}

TEST(EmulatorSounds, NamesResolveWithinTheHostsFolder) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"Sound\\dingdong.wav", "/host/Sound/dingdong.wav"},
      {"sound\\Innermk.wav", "/host/Sound/Innermk.wav"},
      {"Sound/sub\\x.wav", "/host/Sound/sub/x.wav"},
      {"other.wav", "/host/other.wav"},
      {"Sound\\..\\..\\etc\\passwd", ""},
      {"\\Windows\\x.wav", ""},
      {"C:\\x.wav", ""},
      {"", ""},
  };
  // A leading "Sound" component matches in any case and maps onto the given folder; other names
  // resolve beside it, and both separators are accepted. Names that climb out with "..", start at
  // a root or drive, or are empty resolve to "".
  for (const auto& c : cases) EXPECT_EQ(talvor::ResolveSoundPath("/host/Sound", c.name), c.path) << c.name;
}

}  // namespace
