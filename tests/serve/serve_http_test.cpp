// `talvor-panel serve` itself, over sockets: started with no panel argument
// from a folder of its own, driven with an HTTP client as a browser and as a
// page on another site would, and stopped with SIGINT.
#include <gtest/gtest.h>

#if TALVOR_HAVE_SERVE && !defined(_WIN32)
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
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

  // A plain TCP connection to the server, as a client that writes by hand.
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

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

// Reads what the server sends until it closes or `until` has come in (up to a minute).
std::string ReadFrom(int fd, const std::string& until) {
  std::string got;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (got.find(until) == std::string::npos && ::poll(&p, 1, 60000) > 0) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Clients that send a header line now and then, and clients that connect and
// send nothing, far more of them than the server has threads, each opening
// anew when the server closes it: the page's frames and commands still come
// and go, and a request that never comes in whole is answered 408.
TEST_F(ServeHttpTest, SlowAndIdleClientsDoNotStarveThePage) {
  constexpr int kSlow = 100, kIdle = 20;
  std::atomic<bool> done{false};
  std::atomic<int> connected{0}, timed_out{0};
  std::thread clients([&] {
    std::vector<int> fds(kSlow + kIdle, -1);
    for (int round = 0; !done && round < 1200; ++round) {  // at most two minutes
      for (int i = 0; i < kSlow + kIdle; ++i) {
        if (fds[i] < 0) {
          if ((fds[i] = Connect()) < 0) continue;
          ++connected;
          if (i < kSlow) (void)!::send(fds[i], "GET /api/panel HTTP/1.1\r\n", 25, MSG_NOSIGNAL);
          continue;
        }
        char buf[512];
        const ssize_t n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)).rfind("HTTP/1.1 408", 0) == 0) ++timed_out;
        const bool closed = n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        if (!closed && i < kSlow && round % 5 == 0)
          (void)!::send(fds[i], "X-Slowly: 1\r\n", 13, MSG_NOSIGNAL);  // a line every half second
        if (closed) {
          ::close(fds[i]);
          fds[i] = -1;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  for (int i = 0; i < 600 && connected < kSlow + kIdle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(connected, kSlow + kIdle);

  auto c = Client();
  uint64_t version = 0;
  for (int frame = 0; frame < 10; ++frame) {
    auto r = c->Get("/api/frame?wait=5000&since=" + std::to_string(version));
    ASSERT_TRUE(r) << "frame " << frame << ": " << httplib::to_string(r.error());
    ASSERT_EQ(r->status, 200) << r->body;
    const uint64_t next = json::parse(r->body)["version"];
    EXPECT_GT(next, version);
    version = next;
  }
  auto command = c->Post("/api/control", R"({"key":"bus-voltage","value":24})", "application/json");
  ASSERT_TRUE(command) << httplib::to_string(command.error());
  EXPECT_EQ(command->status, 200) << command->body;

  for (int i = 0; i < 600 && timed_out == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(timed_out, 0) << "no dribbling request was answered 408";
  done = true;
  clients.join();
}

// What the server refuses before any thread reads it, said in JSON, the
// connection then closed.
TEST_F(ServeHttpTest, OversizedRequestsAreRefusedAtTheDoor) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {"a header of 40 KiB", "GET /api/stats HTTP/1.1\r\n" + host + "X-Big: " + std::string(40 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"a body stated beyond the limit", "POST /api/control HTTP/1.1\r\n" + host +
       "Content-Type: application/json\r\nContent-Length: " + std::to_string(kMaxRequestBody + 1) + "\r\n\r\n{",
       "HTTP/1.1 413 "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    (void)!::send(fd, k.request.data(), k.request.size(), MSG_NOSIGNAL);
    const std::string got = ReadFrom(fd, "\xff");  // until the server closes
    ::close(fd);
    EXPECT_EQ(got.rfind(k.status, 0), 0u) << got;
    EXPECT_NE(got.find("{\"error\":\"request "), std::string::npos) << got;
  }
}

// Requests sent back to back on one connection, the second in the same
// write as the first, are each answered; then the connection closes as asked.
TEST_F(ServeHttpTest, RequestsInOneWriteAreEachAnswered) {
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string body = R"({"key":"bus-voltage","value":24})";
  const std::string requests = "GET /api/stats HTTP/1.1\r\n" + host + "\r\n" +
                               "POST /api/control HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body +
                               "GET /api/stats HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
  const std::string got = ReadFrom(fd, "\xff");  // all, until the server closes
  ::close(fd);
  EXPECT_EQ(Count(got, "HTTP/1.1 200 OK"), 3u) << got;
  EXPECT_EQ(Count(got, "\"updates_per_second\""), 2u) << got;
}

// A client that asks for large frames and reads none of them holds a
// response in the middle of its write: an interrupt still ends the server
// at once, not after the write's deadline (10 s).
TEST_F(ServeHttpTest, AClientThatDoesNotReadDoesNotHoldTheEnd) {
  // Until the pictures at that scale are drawn (they are from the update
  // after a page first asks for them).
  size_t frame_size = 0;
  for (int i = 0; i < 600 && frame_size < 500000; ++i) {
    auto r = Client()->Get("/api/frame?since=0&scale=4");
    if (r) frame_size = r->body.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(frame_size, 500000u);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Each frame at scale 4 carries every gauge's picture (over a megabyte):
  // far beyond what the two sockets' buffers hold.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  std::string requests;
  for (int i = 0; i < 24; ++i) requests += "GET /api/frame?since=0&scale=4 HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_EQ(::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL), static_cast<ssize_t>(requests.size()));
  // Until the server's writes have stopped going out.
  int queued = -1;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int now = 0;
    ::ioctl(fd, FIONREAD, &now);
    if (now == queued) break;
    queued = now;
  }
  const auto t0 = std::chrono::steady_clock::now();
  TearDown();
  pid_ = -1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::close(fd);
  EXPECT_LT(seconds, 5.0) << "the end waited for a client that does not read";
}

}  // namespace
}  // namespace talvor
#endif
