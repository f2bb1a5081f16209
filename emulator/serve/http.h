// Whom the previewer answers: the address it listens on, and the checks a
// request passes before any route sees it.
#pragma once

#include <optional>
#include <string>

#include "emulator/serve/serve.h"

namespace talvor {

// The address the server listens on (see Previewer::SetAddress).
class Address {
 public:
  void Set(const std::string& host, int port);
  // Before Set (as in tests) any origin goes.
  bool IsSet() const { return !host_.empty(); }
  // Whether "host[:port]" names this address.
  bool IsOwn(const std::string& authority) const;

 private:
  std::string host_;  // lower case, IPv6 without brackets; "" until Set
  int port_ = 0;
};

// The refusal a request gets before it is routed, for the first fault found:
// a body over the limit (413), a page other than the previewer's own (403),
// a command without a JSON body (415). Nothing when it may go on.
std::optional<HttpResponse> Refusal(const HttpRequest& r, const Address& address);

}  // namespace talvor
