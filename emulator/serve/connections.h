// Connections from accept to a request handler. A worker thread is given a
// request only once the request has come in whole (its header, and a body of
// stated length): until then, and while a connection idles between requests,
// one thread waits on all of them at once, with a deadline. So clients that
// send slowly, or open connections and send nothing, hold no worker, and the
// page's own requests find the workers free.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

namespace talvor {

struct ConnectionLimits {
  // From a request's first byte to its last (header, and a body of stated
  // length); one not in by then is answered 408 and closed.
  std::chrono::milliseconds request{5000};
  // A connection with no request started (a new one, or kept alive after a
  // response) is closed after this long.
  std::chrono::milliseconds idle{5000};
  // Writing one response; a client that takes longer to read it is dropped.
  std::chrono::milliseconds write{10000};
  // Connections waited on at once; at the limit a new one takes the place of
  // the longest-waiting (idle ones first), so a flood of slow clients cannot
  // keep a page's fresh connection out.
  size_t max_waiting = 512;
  size_t max_header = 32 * 1024;  // larger: 431, closed
  size_t max_body = 64 * 1024;    // a larger stated length: 413, closed
  size_t requests_per_connection = 1000;
};

// An httplib server whose accepted sockets go through the waiting room above;
// routes, handlers and responses are httplib's own.
class GatedServer : public httplib::Server {
 public:
  GatedServer(size_t workers, ConnectionLimits limits = {});
  ~GatedServer() override;

  // After binding: the kernel's queue of connections not yet accepted made
  // as long as the system allows (httplib asks for 5), so that a burst of
  // connections is not made to wait for retries while accept catches up.
  void WidenBacklog();

  class Front;  // the waiting room and the workers, while listening

 private:
  friend class Front;
  // Called by the accept loop on its own thread: the socket is handed to the
  // waiting room, never read here.
  bool process_and_close_socket(socket_t sock) override;
  // One whole request on a worker; whether the connection stays open.
  bool ServeOne(httplib::Stream& stream, bool last, bool& closed);

  size_t workers_;
  ConnectionLimits limits_;
  Front* front_ = nullptr;  // set while listening
};

}  // namespace talvor
