// The waiting room between accept and the workers (connections.h): one poll
// over every connection that has no whole request yet.
#include "emulator/serve/connections.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/files/files.h"

namespace talvor {

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  explicit Connection(int fd_) : fd(fd_) {}
  ~Connection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const int fd;
  std::string in;  // received and not yet taken by a request
  size_t taken = 0;
  bool started = false;  // the next request's first byte is in
  Clock::time_point waiting_since;
  Clock::time_point deadline;
  size_t served = 0;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Waits for the socket to be ready for `events` until `deadline`.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 60000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// A request's bytes as httplib reads them: first what the waiting room
// received, then the socket, within the request's deadline.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& c, const ConnectionLimits& limits)
      : c_(c), limits_(limits), read_deadline_(Clock::now() + limits.request) {}

  bool failed() const { return failed_; }

  bool is_readable() const override { return c_.taken < c_.in.size() || WaitFor(c_.fd, POLLIN, read_deadline_); }
  bool is_writable() const override { return WaitFor(c_.fd, POLLOUT, write_deadline_.value_or(Clock::now() + limits_.write)); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.taken < c_.in.size()) {
      const size_t n = std::min(size, c_.in.size() - c_.taken);
      std::memcpy(ptr, c_.in.data() + c_.taken, n);
      c_.taken += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!WaitFor(c_.fd, POLLIN, read_deadline_)) return Fail();
      const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return Fail();
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    // From the first byte of the response: the handler before it may wait (a long poll).
    if (!write_deadline_) write_deadline_ = Clock::now() + limits_.write;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(c_.fd, POLLOUT, *write_deadline_)) return Fail();
      } else {
        return Fail();
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Name(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Name(::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

 private:
  ssize_t Fail() {
    failed_ = true;
    return -1;
  }
  void Name(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (get(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    ip = host;
    port = std::atoi(service);
  }

  Connection& c_;
  const ConnectionLimits& limits_;
  Clock::time_point read_deadline_;
  std::optional<Clock::time_point> write_deadline_;
  bool failed_ = false;
};

// What the bytes at hand make of the request they start.
struct Shape {
  bool whole = false;
  int refuse = 0;  // a status to answer and close with
  std::string why;
};

Shape Measure(const std::string& in, const ConnectionLimits& limits) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos || end + 4 > limits.max_header) {
    if (in.size() > limits.max_header)
      return {false, 431, "request header too large (limit " + std::to_string(limits.max_header) + " bytes)"};
    return {};
  }
  // The body's stated length; anything else about the header (a length
  // that does not read, say) is httplib's to answer.
  size_t length = 0;
  for (size_t line = in.find("\r\n") + 2; line < end + 2;) {
    const size_t next = in.find("\r\n", line);
    const std::string text = in.substr(line, next - line);
    line = next + 2;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(text.substr(0, colon));
    std::string value = text.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    // A body in chunks, or one the client sends only once told to go on
    // (100 Continue, which httplib sends): read on the worker, within the
    // request's deadline.
    if (name == "transfer-encoding" || name == "expect") return {true, 0, ""};
    if (name != "content-length") continue;
    if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos) return {true, 0, ""};
    length = std::stoull(value);
  }
  if (length > limits.max_body)
    return {false, 413, "request body too large (limit " + std::to_string(limits.max_body) + " bytes)"};
  return {in.size() >= end + 4 + length, 0, ""};
}

const char* Reason(int status) {
  switch (status) {
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    default: return "Request Header Fields Too Large";
  }
}

// A refusal the waiting room sends itself, as far as the socket takes it at once.
void Refuse(const Connection& c, int status, const std::string& why) {
  std::string body = "{\"error\":\"" + why + "\"}";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                            "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)!::send(c.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

class GatedServer::Front : public httplib::TaskQueue {
 public:
  explicit Front(GatedServer& server) : server_(server), limits_(server.limits_), pool_(server.workers_) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    server_.front_ = this;
    room_ = std::thread([this] { Run(); });
  }
  ~Front() override {
    if (room_.joinable()) shutdown();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  // httplib's accept loop hands each socket over here, on its own thread.
  void enqueue(std::function<void()> fn) override { fn(); }

  // The accept loop has ended: the waiting connections are closed, and the
  // requests being answered finish.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    Wake();
    room_.join();
    {
      // A response still being written to a client that does not read it
      // would hold the end for as long as the write may take: its socket is
      // shut, so that the write fails at once.
      std::lock_guard<std::mutex> lock(mutex_);
      for (int fd : serving_) ::shutdown(fd, SHUT_RDWR);
    }
    pool_.shutdown();
    server_.front_ = nullptr;
  }

  void Admit(int fd) {
    auto c = std::make_shared<Connection>(fd);
    c->waiting_since = Clock::now();
    c->deadline = c->waiting_since + limits_.idle;
    Enter(std::move(c));
  }

 private:
  void Enter(ConnectionPtr c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;  // closed as it goes
      arrived_.push_back(std::move(c));
    }
    Wake();
  }
  void Wake() { (void)!::write(wake_[1], "", 1); }

  // After a response: the connection waits for its next request, which may
  // have come in with the last one.
  void Return(ConnectionPtr c) {
    c->in.erase(0, c->taken);
    c->taken = 0;
    c->started = !c->in.empty();
    c->waiting_since = Clock::now();
    c->deadline = c->waiting_since + (c->started ? limits_.request : limits_.idle);
    Enter(std::move(c));
  }

  void Dispatch(ConnectionPtr c) {
    pool_.enqueue([this, c] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;  // closed as it goes
        serving_.insert(c->fd);
      }
      ConnectionStream stream(*c, limits_);
      const bool last = ++c->served >= limits_.requests_per_connection;
      bool closed = false;
      const bool ok = server_.ServeOne(stream, last, closed);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        serving_.erase(c->fd);
      }
      if (ok && !closed && !last && !stream.failed()) Return(c);
    });
  }

  // Whether the connection stays in the room: one with its request whole
  // goes to a worker, one refused or past its deadline is closed.
  bool Settle(const ConnectionPtr& c, Clock::time_point now) {
    const Shape shape = Measure(c->in, limits_);
    if (shape.whole) {
      Dispatch(c);
      return false;
    }
    if (shape.refuse) {
      Refuse(*c, shape.refuse, shape.why);
      return false;
    }
    if (now < c->deadline) return true;
    if (c->started)
      Refuse(*c, 408, "the request did not come in whole within " + std::to_string(limits_.request.count()) + " ms");
    return false;
  }

  // Makes room for one more: the connection that has waited longest goes,
  // an idle one before one whose request has begun.
  void Evict(std::vector<ConnectionPtr>& held) {
    auto worst = std::min_element(held.begin(), held.end(), [](const ConnectionPtr& a, const ConnectionPtr& b) {
      if (a->started != b->started) return !a->started;
      return a->waiting_since < b->waiting_since;
    });
    held.erase(worst);
  }

  void Run() {
    std::vector<ConnectionPtr> held;
    std::vector<pollfd> polled;
    char buffer[16 * 1024];
    for (;;) {
      std::vector<ConnectionPtr> arrived;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        arrived.swap(arrived_);
      }
      auto now = Clock::now();
      for (ConnectionPtr& c : arrived) {
        if (!Settle(c, now)) continue;
        if (held.size() >= limits_.max_waiting) Evict(held);
        held.push_back(std::move(c));
      }
      arrived.clear();  // a connection handed to a worker is closed by its last holder

      polled.assign(1, pollfd{wake_[0], POLLIN, 0});
      Clock::time_point next = Clock::time_point::max();
      for (const ConnectionPtr& c : held) {
        polled.push_back({c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      int timeout = -1;
      if (next != Clock::time_point::max())
        timeout = static_cast<int>(std::clamp<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1, 0, 60000));
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
      if (polled[0].revents) while (::read(wake_[0], buffer, sizeof buffer) > 0) {}

      now = Clock::now();
      std::vector<ConnectionPtr> still;
      still.reserve(held.size());
      for (size_t i = 0; i < held.size(); ++i) {
        const ConnectionPtr& c = held[i];
        if (polled[i + 1].revents) {
          const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) continue;  // gone
          if (n > 0) {
            if (!c->started) {
              c->started = true;
              c->deadline = now + limits_.request;
            }
            c->in.append(buffer, static_cast<size_t>(n));
          }
        }
        if (Settle(c, now)) still.push_back(c);
      }
      held.swap(still);
    }
  }

  GatedServer& server_;
  const ConnectionLimits& limits_;
  httplib::ThreadPool pool_;
  int wake_[2] = {-1, -1};
  std::thread room_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<ConnectionPtr> arrived_;
  std::set<int> serving_;  // sockets of the requests being answered
};

GatedServer::GatedServer(size_t workers, ConnectionLimits limits) : workers_(workers), limits_(limits) {
  keep_alive_max_count_ = limits_.requests_per_connection;
  keep_alive_timeout_sec_ = std::max<time_t>(1, static_cast<time_t>(limits_.idle.count() / 1000));
  new_task_queue = [this] { return new Front(*this); };
}

GatedServer::~GatedServer() = default;

void GatedServer::WidenBacklog() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  if (front_) front_->Admit(sock);
  else ::close(sock);
  return true;
}

bool GatedServer::ServeOne(httplib::Stream& stream, bool last, bool& closed) {
  // Once the server stops, answers say so and connections close.
  return process_request(stream, last || svr_sock_ == INVALID_SOCKET, closed, nullptr);
}

}  // namespace talvor
