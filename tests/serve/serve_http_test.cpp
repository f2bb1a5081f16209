// `talvor-panel serve` itself, over sockets: started with no panel argument
// from a folder of its own, driven with an HTTP client as a browser and as a
// page on another site would, and stopped with SIGINT.
#include <gtest/gtest.h>

#if TALVOR_HAVE_SERVE && !defined(_WIN32)
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/panel/panel_config.h"
#include "emulator/serve/serve.h"
#include "tests/test_support.h"

namespace talvor {
namespace {

using json = nlohmann::json;

class ServeHttpTest : public ::testing::Test {
 protected:
  // Starts the previewer from a fresh folder holding no panel, with no panel
  // argument, and reads the address it prints.
  void SetUp() override {
    dir_ = testing::FreshDir(std::string("serve-http-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const std::string program = testing::BinaryPath("emulator/talvor-panel");
    const std::string sounds = dir_ + "/Sound";
    const std::string err = dir_ + "/stderr.txt";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (std::freopen(err.c_str(), "w", stderr) == nullptr || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), "talvor-panel", "serve", "--port", "0", "--sound-dir", sounds.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[256] = {};
    const bool printed = std::fgets(line, sizeof line, in) != nullptr;
    std::fclose(in);
    ASSERT_TRUE(printed) << "no address printed; stderr: " << testing::ReadText(err);
    const std::string url = line;
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    port_ = std::stoi(url.substr(17));
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::unique_ptr<httplib::Client> Client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(60, 0);
    return c;
  }
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// No panel argument, run from a folder without one: the example panel.
TEST_F(ServeHttpTest, ServesTheExamplePanelFromAnyFolder) {
  auto r = Client()->Get("/api/panel");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const size_t placed = talvor::ReadPanelConfig(TALVOR_SOURCE_DIR "/examples/panel.cfg").MainWindow().gauges.size();
  EXPECT_EQ(json::parse(r->body)["gauges"].size(), placed);
}

// A client's headers as a browser sends them, and as a page elsewhere would.
TEST_F(ServeHttpTest, CommandsOnlyFromThePreviewersOwnPage) {
  auto c = Client();
  const std::string body = R"({"key":"bus-voltage","value":24})";
  struct Case {
    const char* what;
    httplib::Headers headers;
    const char* content_type;
    int status;
  };
  const Case cases[] = {
      {"the page (same origin)", {{"Origin", Own()}}, "application/json", 200},
      {"a tool without Origin", {}, "application/json", 200},
      {"a page on another site", {{"Origin", "http://example.com"}}, "application/json", 403},
      {"a form on another site", {{"Origin", "http://example.com"}}, "text/plain", 403},
      {"a form of the page's own", {{"Origin", Own()}}, "application/x-www-form-urlencoded", 415},
      {"a renamed site (DNS rebinding)", {{"Host", "attacker.example:" + std::to_string(port_)}}, "application/json", 403},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = c->Post("/api/control", k.headers, body, k.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << r->body;
  }
  auto r = c->Get("/api/frame?wait=0", {{"Host", "attacker.example:" + std::to_string(port_)}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403) << "a renamed site reads nothing either";
}

// Frame requests waiting on a paused panel never hold every server thread:
// with many waiting, another request is answered while they still wait.
TEST_F(ServeHttpTest, WaitingFrameRequestsLeaveThreadsForTheRest) {
  auto c = Client();
  auto paused = c->Post("/api/pause", R"({"on":true})", "application/json");
  ASSERT_TRUE(paused);
  ASSERT_EQ(paused->status, 200) << paused->body;
  // The answer can come before the frame that shows the pause is out, and the
  // first request at a scale has its pictures drawn in a frame of their own:
  // wait until the paused panel has nothing new for half a second.
  uint64_t version = 0;
  for (bool quiet = false; !quiet;) {
    auto now = c->Get("/api/frame?wait=500&since=" + std::to_string(version));
    ASSERT_TRUE(now);
    const json frame = json::parse(now->body);
    quiet = frame["paused"] == true && frame["version"] == version;
    version = frame["version"];
  }

  constexpr int kPolls = 40;  // beyond the server's threads before the cap
  std::atomic<int> answered{0}, refused{0};
  std::vector<std::thread> polls;
  for (int i = 0; i < kPolls; ++i) {
    polls.emplace_back([&] {
      auto r = Client()->Get("/api/frame?wait=30000&since=" + std::to_string(version));
      if (r && r->status == 429) {
        EXPECT_EQ(r->get_header_value("Retry-After"), "1");
        ++refused;
      } else {
        ++answered;
      }
    });
  }
  // Until those beyond the cap have been told to come back.
  for (int i = 0; i < 3000 && refused < kPolls - kMaxWaitingFrames; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(refused, kPolls - kMaxWaitingFrames);
  auto stats = c->Get("/api/stats");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->status, 200);
  EXPECT_EQ(answered, 0) << "the stats waited for the frame requests";
  EXPECT_EQ(json::parse(stats->body)["waiting_frames"], kMaxWaitingFrames);

  // Stopping lets the waiting ones go.
  TearDown();
  pid_ = -1;
  for (auto& t : polls) t.join();
  EXPECT_EQ(answered, kMaxWaitingFrames);
}

}  // namespace
}  // namespace talvor
#endif
