// How the previewer reads a request's values and writes its replies: JSON
// bodies, checked fields and query parameters, errors, pictures as base64.
#include "emulator/serve/replies.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

namespace talvor {

HttpResponse Error(int status, const std::string& message) { return Json(status, {{"error", message}}); }

HttpResponse Ok() { return Json(200, {{"ok", true}}); }

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    for (int k = 3; k >= 0; --k) out.push_back(kDigits[(v >> (6 * k)) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    out.push_back(kDigits[(v >> 18) & 63]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// A request body as a JSON object.
json ParseObject(const HttpRequest& r) {
  if (r.body.size() > kMaxRequestBody)
    throw RequestError(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
  json out = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) throw RequestError(400, "malformed JSON body");
  if (!out.is_object()) throw RequestError(400, "the body must be a JSON object");
  return out;
}

// A finite number field from lo to hi.
double NumberField(const json& body, const char* name, double lo, double hi) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number()) throw RequestError(400, std::string("'") + name + "' must be a number");
  const double out = it->get<double>();
  if (!std::isfinite(out) || out < lo || out > hi) {
    std::ostringstream m;
    m << "'" << name << "' must be from " << lo << " to " << hi;
    throw RequestError(400, m.str());
  }
  return out;
}

bool BoolField(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_boolean()) throw RequestError(400, std::string("'") + name + "' must be true or false");
  return it->get<bool>();
}

// A whole number from a query parameter: an optional sign and up to 9 digits.
int QueryInt(const HttpRequest& r, const char* name) {
  auto it = r.query.find(name);
  if (it == r.query.end()) throw RequestError(400, std::string("missing parameter '") + name + "'");
  const std::string& s = it->second;
  size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (s.size() == start || s.size() - start > 9 ||
      !std::all_of(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw RequestError(400, std::string("parameter '") + name + "' must be a whole number");
  return std::stoi(s);
}

// A picture scale from a query parameter: a decimal number from 0.25 to 4,
// taken to the nearest quarter so that pages share the sizes drawn.
double QueryScale(const std::string& s) {
  double v = 0;
  size_t used = 0;
  const bool plain = !s.empty() && s.size() <= 16 && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  try {
    if (plain) v = std::stod(s, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (!plain || used != s.size() || !(v >= 0.25 && v <= 4))
    throw RequestError(400, "parameter 'scale' must be a number from 0.25 to 4");
  return std::round(v * 4) / 4;
}

}  // namespace talvor
