// A reply's JSON written out, apart from the request readers in replies.cpp:
// a frame's pictures make this the previewer's longest loop over characters,
// and the fuzzers build it without comparison tracing (see CMakeLists.txt).
#include <nlohmann/json.hpp>

#include "emulator/serve/replies.h"

namespace talvor {

HttpResponse Json(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

}  // namespace talvor
