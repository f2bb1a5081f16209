// talvor-panel's command line: exit codes, messages, and outputs that appear
// whole or not at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "emulator/pictures/png.h"
#include "emulator/panel/session.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;
using talvor::testing::ReadText;
using talvor::testing::WriteText;

using Result = talvor::testing::CommandResult;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = talvor::testing::FreshDir(std::string("cli-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    module = talvor::testing::TestModulePath();
    gauges = fs::path(module).parent_path().string();
    WriteText(dir + "/ok.scenario", "gauge \"Fixture Mouse\"\nclick \"Fixture Mouse\" 35 35\nexpect events EvtApVsRefInc\n");
    WriteText(dir + "/fail.scenario",
              "gauge \"Fixture Mouse\"\nclick \"Fixture Mouse\" 35 35\nexpect events none\nrun 1\n");
    WriteText(dir + "/bad.scenario", "gauge \"Fixture Mouse\"\nwobble\n");
    WriteText(dir + "/panel.cfg", "[Window00]\nsize_mm=300,100\ngauge00=talvor_test_module!Fixture Mouse, 10,10\n");
    WriteText(dir + "/malformed.cfg", "[Window00]\nsize_mm=300x100\n");
    WriteText(dir + "/unknown.cfg", "[Window00]\ngauge00=talvor_test_module!No Such Gauge, 10,10\n");
  }

  Result Panel(const std::string& args) { return talvor::testing::RunTalvorPanel(dir, args); }

  std::set<std::string> Files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
  }

  std::string dir, module, gauges;
};

TEST_F(CliTest, ExitCodesAndMessages) {
  const std::string m = " --module '" + module + "'";
  const std::string g = " --gauges '" + gauges + "'";
  const struct {
    std::string args;
    int code;
    std::string err;  // the start of stderr's first line
  } cases[] = {
      {"", 2, "talvor-panel: A subcommand is required"},
      {"fly", 2, "talvor-panel: "},
      {"run missing.scenario", 2, "talvor-panel: missing.scenario: cannot read the scenario file"},
      {"run bad.scenario" + m, 2, "talvor-panel: bad.scenario:2: unknown command 'wobble'"},
      {"run fail.scenario" + m, 1, "talvor-panel: fail.scenario:3: expected events none, saw EvtApVsRefInc:0"},
      {"run ok.scenario" + m, 0, ""},
      {"run ok.scenario --module missing.so", 1, "talvor-panel: ok.scenario:1: module not found: missing.so"},
      {"render malformed.cfg -o out.png" + g, 2, "talvor-panel: malformed.cfg:2: size_mm"},
      // The simulator shows such panels: drawn, the gauges it cannot run as placeholders.
      {"render unknown.cfg -o unknown.png" + g, 0, "talvor-panel: warning: unknown.cfg:2: no gauge 'No Such Gauge'"},
      {"render panel.cfg -o out.png --scale 0" + g, 2, "talvor-panel: --scale"},
      {"render panel.cfg -o missing.png", 0,
       "talvor-panel: warning: panel.cfg:3: talvor_test_module.gau: not found in the panel folder"},
      {"render panel.cfg -o out.png --module missing.so", 1, "talvor-panel: module not found: missing.so"},
  };
  for (const auto& c : cases) {
    const Result r = Panel(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
    if (c.code == 0 && c.args.rfind("run", 0) == 0) { EXPECT_EQ(r.out, "ok.scenario: passed\n"); }
  }
  EXPECT_EQ(Files().count("out.png"), 0u) << "no picture from a failed render";
}

#if TALVOR_HAVE_RASTER
TEST_F(CliTest, RenderWritesThePanelsPicture) {
  const Result r = Panel("render panel.cfg -o out.png --updates 3 --scale 2 --gauges '" + gauges + "'");
  ASSERT_EQ(r.code, 0) << r.err;
  const talvor::Raster png = talvor::ReadPng(dir + "/out.png");
  EXPECT_EQ(png.width, 600);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(Files(), (std::set<std::string>{"ok.scenario", "fail.scenario", "bad.scenario", "panel.cfg", "malformed.cfg",
                                            "unknown.cfg", "out.png"}))
      << "no temporary files left";
  const Result bad = Panel("render panel.cfg -o nowhere/out.png --gauges '" + gauges + "'");
  EXPECT_EQ(bad.code, 1);
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
  // A full disk is named with the system's reason, for the picture and the trace.
  for (const std::string& args : {"render panel.cfg -o /dev/full --gauges '" + gauges + "'",
                                  "run ok.scenario --trace /dev/full --trace-values --module '" + module + "'"}) {
    const Result full = Panel(args);
    EXPECT_EQ(full.code, 1) << args;
    EXPECT_NE(full.err.find("/dev/full: No space left on device"), std::string::npos) << args << "\n" << full.err;
  }
}
#endif

// A snapshot line naming a file outside the snapshot folder is refused before
// anything runs: the file there is kept as it was.
TEST_F(CliTest, SnapshotsStayInTheirFolder) {
  fs::create_directories(dir + "/shots");
  talvor::testing::WriteText(dir + "/victim.txt", "mine");
  talvor::testing::WriteText(dir + "/escape.scenario", "gauge \"Fixture Mouse\"\nsnapshot ../victim.txt\n");
  const Result r = Panel("run escape.scenario --snapshots shots --module '" + module + "'");
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.err.rfind("talvor-panel: escape.scenario:2: snapshot: '../victim.txt' is not a file name", 0), 0u) << r.err;
  EXPECT_EQ(talvor::testing::ReadText(dir + "/victim.txt"), "mine");
  EXPECT_TRUE(fs::is_empty(dir + "/shots"));
}

TEST_F(CliTest, TracesAreWholeFilesEvenWhenAnExpectationFails) {
  const std::string m = " --module '" + module + "'";
  const Result failed = Panel("run fail.scenario --trace t.jsonl --trace-values" + m);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(ReadText(dir + "/t.jsonl"), "{\"update\":0,\"event\":65894,\"name\":\"EvtApVsRefInc\",\"value\":0}\n")
      << "everything up to the failed line";

  const Result unwritable = Panel("run ok.scenario --trace nowhere/t.jsonl" + m);
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_EQ(unwritable.err.rfind("talvor-panel: cannot write nowhere/t.jsonl", 0), 0u) << unwritable.err;
  EXPECT_EQ(Files().count("t.jsonl"), 1u);
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

#if defined(__x86_64__)
// Given a Windows module, the 64-bit program hands its very command line to
// the 32-bit build under qemu-i386 ($TALVOR_PANEL32, $TALVOR_QEMU_I386 name
// them here), or says what is missing, leaving nothing behind.
TEST_F(CliTest, AWindowsModuleHandsTheCommandToThe32BitBuild) {
  WriteText(dir + "/fake.gau", "MZ: only its first two bytes are read before the hand-over");
  // Found by the panel's lookup, the module named like ours is handed over; another maker's .gau is a placeholder.
  WriteText(dir + "/jovTalvor.gau", "MZ: only its first two bytes are read before the hand-over");
  WriteText(dir + "/win.cfg", "[Window00]\nsize_mm=300,100\ngauge00=jovTalvor!Fixture Mouse, 10,10\n"
                              "gauge01=fake!Fixture Mouse, 10,10\n");
  struct Env {
    Env(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
    ~Env() { ::unsetenv(name); }
    const char* name;
  };
  {
    Env program("TALVOR_PANEL32", "/bin/true");
    Env qemu("TALVOR_QEMU_I386", "/bin/echo");  // prints what it would have run
    const Result run = Panel("run ok.scenario --trace t.jsonl --module fake.gau");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "/bin/true run ok.scenario --trace t.jsonl --module fake.gau\n");
    const Result render = Panel("render win.cfg -o out.png --gauges .");  // found by the panel's module name
    EXPECT_EQ(render.out, "/bin/true render win.cfg -o out.png --gauges .\n") << render.err;
    // serve hands over only in one process; else it starts its worker so,
    // which here is echo writing no message, gone before the first answer.
    const Result serve = Panel("serve win.cfg --port 0 --module fake.gau --in-process");
    EXPECT_EQ(serve.out, "/bin/true serve win.cfg --port 0 --module fake.gau --in-process\n") << serve.err;
    const Result isolated = Panel("serve win.cfg --port 0 --module fake.gau");
    EXPECT_EQ(isolated.code, 1);
    EXPECT_EQ(isolated.out, "");
    EXPECT_EQ(isolated.err, "talvor-panel: the module's process exited with status 0 outside the module's callbacks, "
                            "at update 0\n");
  }
  {
    Env program("TALVOR_PANEL32", dir + "/no-such-build");
    const Result r = Panel("run ok.scenario --trace t.jsonl --module fake.gau");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "talvor-panel: fake.gau is a 32-bit Windows module, whose code a 64-bit process cannot run; "
                     "the 32-bit talvor-panel runs it under qemu-i386, and it is not built (no " + dir +
                     "/no-such-build): build it with scripts/build-linux32.sh (or: cmake --preset linux32 && cmake "
                     "--build --preset linux32 --target talvor-panel), or name it in $TALVOR_PANEL32\n");
    const Result serve = Panel("serve win.cfg --port 0 --module fake.gau");
    EXPECT_EQ(serve.code, 1);
    EXPECT_NE(serve.err.find("fake.gau is a 32-bit Windows module; the 32-bit talvor-panel runs it under qemu-i386, "
                             "and it is not built (no " + dir + "/no-such-build)"),
              std::string::npos)
        << serve.err;
    EXPECT_EQ(serve.out, "") << "no address: it never listened";
  }
  {
    Env program("TALVOR_PANEL32", "/bin/true");
    Env qemu("TALVOR_QEMU_I386", dir + "/no-qemu");
    for (const char* command : {"render win.cfg -o out.png --gauges .", "serve win.cfg --port 0 --gauges ."}) {
      const Result r = Panel(command);
      EXPECT_EQ(r.code, 1) << command;
      EXPECT_NE(r.err.find("qemu-i386, which is not installed: install Debian's qemu-user"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(Files().count("t.jsonl") + Files().count("out.png"), 0u) << "nothing written before the hand-over";
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// A recording names the module it was made with: a .gau runs from where the
// header says (handed to the 32-bit build, as a .gau given is); one no longer
// there is said so, and a replay without --gauges says which module runs.
TEST_F(CliTest, ARecordingOfAWindowsModuleRunsThatModule) {
  WriteText(dir + "/jovTalvor.gau", "MZ: only its first two bytes are read before the hand-over");
  WriteText(dir + "/win.cfg", "[Window00]\nsize_mm=300,100\ngauge00=jovTalvor!Fixture Mouse, 10,10\n");
  const std::string header = "# Recorded in the talvor-panel previewer.\n# module: ";
  WriteText(dir + "/rec.scenario", header + dir + "/jovTalvor.gau\npanel win.cfg\nrun 1\n");
  WriteText(dir + "/gone.scenario", header + dir + "/gone/jovTalvor.gau\npanel panel.cfg\nrun 1\n");
  ::setenv("TALVOR_PANEL32", "/bin/true", 1);
  ::setenv("TALVOR_QEMU_I386", "/bin/echo", 1);  // prints what it would have run
  const Result rec = Panel("run rec.scenario");
  const Result gone = Panel("run gone.scenario");
  const Result looked_up = Panel("run gone.scenario --gauges '" + gauges + "'");
  ::unsetenv("TALVOR_PANEL32");
  ::unsetenv("TALVOR_QEMU_I386");
  EXPECT_EQ(rec.out, "/bin/true run rec.scenario\n") << rec.err;
  EXPECT_EQ(gone.code, 0) << gone.err;
  EXPECT_NE(gone.err.find("the recording's module " + dir + "/gone/jovTalvor.gau is not there"), std::string::npos) << gone.err;
  EXPECT_NE(gone.err.find("gone.scenario: the panel runs the module " + talvor::Session::DefaultModulePath()), std::string::npos)
      << gone.err;
  EXPECT_EQ(looked_up.code, 0) << looked_up.err;
  EXPECT_EQ(looked_up.err, "") << "--gauges says where the module is: nothing to tell";
}
#endif

}  // namespace
