// Whom the previewer answers: only its own page, so that another site open in
// the same browser cannot drive the panel, and commands only as JSON, which a
// plain form elsewhere cannot send.
#include "emulator/serve/http.h"

#include <algorithm>

#include "emulator/files/files.h"
#include "emulator/serve/replies.h"

namespace talvor {

namespace {

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

const std::string* Header(const HttpRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? nullptr : &it->second;
}

bool IsIpLiteral(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;  // IPv6, brackets taken off
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

}  // namespace

void Address::Set(const std::string& host, int port) {
  std::string h = Lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host_ = h.empty() ? "0.0.0.0" : h;
  port_ = port;
}

bool Address::IsOwn(const std::string& authority) const {
  std::string a = Lower(authority);
  std::string host = a;
  int port = 80;
  // "host:port", "[v6]:port", "host" or "[v6]".
  const size_t bracket = a.rfind(']');
  const size_t colon = a.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = a.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    port = std::stoi(digits);
    host = a.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return false;  // an IPv6 address without brackets
  if (port != port_ || host.empty()) return false;
  const bool any = host_ == "0.0.0.0" || host_ == "::";
  const bool loopback = any || host_ == "localhost" || host_.rfind("127.", 0) == 0 || host_ == "::1";
  if (host == host_) return true;
  if (loopback && (host == "localhost" || host == "127.0.0.1" || host == "::1")) return true;
  // Listening on every address, the machine's own are many; a name other
  // than localhost could be any site's (DNS rebinding), an IP address cannot.
  return any && IsIpLiteral(host);
}

std::optional<HttpResponse> Refusal(const HttpRequest& r, const Address& address) {
  if (r.body.size() > kMaxRequestBody)
    return Error(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
  if (address.IsSet()) {
    // Only the previewer's own page: a page elsewhere sends its own Origin
    // with a command; one that renamed itself to this address (DNS
    // rebinding) still sends its own name as Host.
    if (const std::string* origin = Header(r, "origin")) {
      const std::string scheme = "http://";
      if (origin->compare(0, scheme.size(), scheme) != 0 || !address.IsOwn(origin->substr(scheme.size())))
        return Error(403, "requests are taken from the previewer's own page only, not from " + origin->substr(0, 200));
    } else {
      const std::string* host = Header(r, "host");
      if (!host || !address.IsOwn(*host))
        return Error(403, "requests are taken for the previewer's own address only, not for " +
                              (host ? host->substr(0, 200) : std::string("a request without a Host")));
    }
  }
  if (r.method == "POST") {
    const std::string* type = Header(r, "content-type");
    const std::string media = type ? Lower(Trim(type->substr(0, type->find(';')))) : "";
    if (media != "application/json")
      return Error(415, "a command takes a JSON body: send it with Content-Type: application/json");
  }
  return std::nullopt;
}

}  // namespace talvor
