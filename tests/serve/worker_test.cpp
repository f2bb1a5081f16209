// The module in a worker process: the same updates as in this process, and a
// crash or hang that ends the worker, not us, said with the call it was in,
// after which a new worker carries on from the host's state.
#include "emulator/serve/worker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/load/runner32.h"
#include "emulator/panel/panel_config.h"
#include "host/catalogue.h"

namespace talvor {
namespace {

const std::vector<std::string> kGauges = {"Fixture", "Fixture Mouse"};

WorkerHost::Options FixtureWorker(std::chrono::milliseconds deadline) {
  WorkerHost::Options o;
  o.command = {TALVOR_BINARY_DIR "/emulator/talvor-panel"};
  o.load.module = TALVOR_TEST_MODULE;
  o.load.gauges = kGauges;
  o.deadline = deadline;
  return o;
}

// The module's faults are asked for through the worker's environment. In a
// sanitizer build the worker's null write is left to end it by its signal,
// as in any other build, rather than to the sanitizer's report (which takes
// longer than the test's deadline, and ends the process otherwise).
struct Fault {
  explicit Fault(const char* where) {
    setenv("TALVOR_FIXTURE_FAULT", where, 1);
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
      asan_ = asan;
      setenv("ASAN_OPTIONS", (asan_ + ":handle_segv=0").c_str(), 1);
    }
  }
  ~Fault() {
    unsetenv("TALVOR_FIXTURE_FAULT");
    if (!asan_.empty()) setenv("ASAN_OPTIONS", asan_.c_str(), 1);
  }
  std::string asan_;
};

bool CopiesOf(int pid) {
  const std::string prefix = "talvor-module-" + std::to_string(pid) + "-";
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Ends the worker from outside with `signal` and waits until it has ended
// (not yet reaped: the host reaps it), so that its end of the link is closed
// before the next request; then one update, and what the host says of it.
std::string EndFromOutside(WorkerHost& worker, int signal) {
  const int pid = worker.WorkerPid();
  EXPECT_EQ(::kill(pid, signal), 0);
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    ended = paren == std::string::npos || line.compare(paren + 2, 1, "Z") == 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) ADD_FAILURE() << "process " << pid << " did not end";
  worker.Run(1);
  return worker.ModuleFault();
}

TEST(Worker, UpdatesAndPicturesAreThoseOfTheModuleInProcess) {
  WorkerHost worker(FixtureWorker(std::chrono::milliseconds(5000)));
  Session local(TALVOR_TEST_MODULE);
  int x = 0;
  for (const std::string& g : kGauges) {
    local.AddGauge(g, x, 0);
    x += local.Info(local.InstanceCount() - 1).width;
  }
  for (PanelHost* h : {static_cast<PanelHost*>(&worker), static_cast<PanelHost*>(&local)}) {
    h->Set(VarApHeadingLock, 1);
    h->Set(VarAirspeed, 150);
    h->SetFailure(kFailPitotStatic, true);
    h->Run(2);
    h->MouseDown(1, 15, 15);
    h->Run(1);
    h->MouseUp();
    h->Run(1);
  }
  ASSERT_EQ(worker.ModuleFault(), "");
  EXPECT_EQ(worker.UpdateCount(), local.UpdateCount());
  EXPECT_EQ(worker.TakeEvents(), local.TakeEvents());
  EXPECT_EQ(worker.TakeSounds(), local.TakeSounds());
  EXPECT_EQ(worker.Get(VarApVsRef), local.Get(VarApVsRef));
  ASSERT_EQ(worker.InstanceCount(), local.InstanceCount());
  for (int i = 0; i < local.InstanceCount(); ++i) {
    ASSERT_EQ(worker.ElementCount(i), local.ElementCount(i));
    for (int k = 1; k <= local.ElementCount(i); ++k) {
      const ElementState a = worker.Element(i, k), b = local.Element(i, k);
      EXPECT_EQ(a.value, b.value) << i << "/" << k;
      EXPECT_EQ(a.drawn, b.drawn) << i << "/" << k;
      EXPECT_EQ(a.frame, b.frame) << i << "/" << k;
      EXPECT_EQ(a.angle, b.angle) << i << "/" << k;
    }
    // Drawn here from the worker's states and bitmaps: the same pixels.
    const Raster ours = worker.RenderInstance(i, 1.5), theirs = local.RenderInstance(i, 1.5);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_TRUE(ours.rgba == theirs.rgba) << "instance " << i;
  }
  EXPECT_EQ(worker.TooltipAt(1, 5, 5), local.TooltipAt(1, 5, 5));
  EXPECT_EQ(worker.CursorAt(1, 15, 15), local.CursorAt(1, 15, 15));
}

TEST(Worker, ACrashOrHangIsSaidWithItsCallAndANewWorkerCarriesOn) {
  struct Case {
    const char* fault;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"value", {"crashed (SIGSEGV)", "gauge 'Fixture'", "value callback of element", "at update 0"}},
      {"mouse", {"crashed (SIGSEGV)", "gauge 'Fixture Mouse'", "mouse function", "at update 1"}},
      {"loop", {"did not return within 300 ms", "gauge 'Fixture'", "value callback of element", "ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::unique_ptr<WorkerHost> worker;
    int pid = 0;
    {
      Fault fault(c.fault);
      worker = std::make_unique<WorkerHost>(FixtureWorker(std::chrono::milliseconds(300)));
      pid = worker->WorkerPid();
      worker->Run(1);
      if (std::string(c.fault) == "mouse") worker->MouseDown(1, 15, 15);
    }
    const std::string said = worker->ModuleFault();
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_FALSE(CopiesOf(pid)) << "the dead worker's module copy is left";
    // The last state stays readable; what is set meanwhile is kept.
    EXPECT_EQ(worker->InstanceCount(), 2);
    worker->Set(VarApVsRef, 700);
    worker->SetFailure(kFailAvionics, true);
    worker->Run(3);  // nothing runs
    const uint64_t at_fault = worker->UpdateCount();

    // The next build: a new worker from the host's state.
    worker->ReloadModule(TALVOR_TEST_MODULE);
    EXPECT_EQ(worker->ModuleFault(), "");
    EXPECT_EQ(worker->Get(VarApVsRef), 700);
    EXPECT_TRUE(worker->FailureHolds(kFailAvionics));
    worker->Run(1);
    EXPECT_EQ(worker->UpdateCount(), at_fault + 1);
    EXPECT_EQ(worker->ModuleFault(), "");
  }
}

#if defined(__x86_64__)
// The Windows module's worker is the 32-bit build under qemu-i386: its updates
// are the native module's, and its note page (shared with the 32-bit process)
// says where it was when it died.
TEST(Worker, TheWindowsModuleRunsInThe32BitBuildUnderQemu) {
  const std::string gau = TALVOR_SOURCE_DIR "/build/win32/jovTalvor.gau";
  const Runner32 runner = FindRunner32();
  if (!runner.missing.empty()) GTEST_SKIP() << "the 32-bit talvor-panel or qemu-i386 is missing" << runner.missing;
  if (!std::filesystem::exists(gau)) GTEST_SKIP() << "no " << gau << " (scripts/build-win32.sh builds it)";
  const std::string panel = TALVOR_SOURCE_DIR "/examples/panel.cfg";
  const PanelConfig config = ReadPanelConfig(panel);

  WorkerHost::Options o;
  o.command = {runner.qemu, runner.program};
  o.load.panel = panel;
  o.load.module = gau;
  o.load.modules = FindPanelModules(config, {"", gau});
  // Generous: qemu starting a 32-bit program on a busy machine is no hang.
  o.deadline = std::chrono::milliseconds(30000);
  WorkerHost worker(o);
  PanelModules native = FindPanelModules(config, {"", Session::DefaultModulePath()});
  const std::unique_ptr<Session> local = OpenPanelSession(config, native);
  for (PanelHost* h : {static_cast<PanelHost*>(&worker), static_cast<PanelHost*>(local.get())}) {
    h->SetTime(10, 20, 30);
    h->Set(VarAirspeed, 120);
    h->Set(VarAltitudeMeters, 457.2);
    h->Run(40);
  }
  ASSERT_EQ(worker.ModuleFault(), "");
  EXPECT_EQ(worker.TakeEvents(), local->TakeEvents());
  ASSERT_EQ(worker.InstanceCount(), local->InstanceCount());
  for (int i = 0; i < local->InstanceCount(); ++i) {
    ASSERT_EQ(worker.ElementCount(i), local->ElementCount(i));
    for (int k = 1; k <= local->ElementCount(i); ++k) {
      const ElementState a = worker.Element(i, k), b = local->Element(i, k);
      EXPECT_EQ(a.value, b.value) << i << "/" << k;
      EXPECT_EQ(a.frame, b.frame) << i << "/" << k;
      EXPECT_EQ(a.angle, b.angle) << i << "/" << k;
    }
  }
  // Drawn here from the .gau's own bitmaps, which the worker reads.
  const int i = worker.Instance("S_TEC55");
  EXPECT_TRUE(worker.RenderInstance(i).rgba == local->RenderInstance(i).rgba);

  const int pid = worker.WorkerPid();
  const std::string said = EndFromOutside(worker, SIGSEGV);
  EXPECT_NE(said.find("crashed (SIGSEGV)"), std::string::npos) << said;
  EXPECT_NE(said.find("at update 40"), std::string::npos) << "from the 32-bit process's note page: " << said;
  EXPECT_FALSE(CopiesOf(pid)) << "the dead worker's module copy is left";
  worker.Set(VarAirspeed, 90);
  worker.ReloadModule(gau);
  ASSERT_EQ(worker.ModuleFault(), "");
  EXPECT_EQ(worker.Get(VarAirspeed), 90);
  worker.Run(1);
  EXPECT_EQ(worker.UpdateCount(), 41u);
  EXPECT_EQ(worker.ModuleFault(), "");
}
#endif

// Ended from outside between two calls: the next request finds the link
// closed, which is the worker's fault to report, never SIGPIPE ending us.
TEST(Worker, AWorkerGoneBetweenCallsIsSaidAndTheFrontLivesOn) {
  WorkerHost worker(FixtureWorker(std::chrono::milliseconds(5000)));
  worker.Run(2);
  const std::string said = EndFromOutside(worker, SIGKILL);
  EXPECT_NE(said.find("crashed (SIGKILL) outside the module's callbacks, at update 2"), std::string::npos) << said;
  worker.ReloadModule(TALVOR_TEST_MODULE);
  worker.Run(1);
  EXPECT_EQ(worker.ModuleFault(), "");
  EXPECT_EQ(worker.UpdateCount(), 3u);
}

TEST(Worker, AModuleThatDoesNotLoadIsTheStartsError) {
  WorkerHost::Options o = FixtureWorker(std::chrono::milliseconds(5000));
  o.load.module = TALVOR_BINARY_DIR "/no-such-module.so";
  try {
    WorkerHost worker(o);
    FAIL() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-module.so"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace talvor
