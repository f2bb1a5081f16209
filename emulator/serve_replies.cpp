// How the previewer reads a request's values and writes its replies: JSON
// bodies, checked fields and query parameters, errors, pictures as base64.
#include "emulator/serve_internal.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

namespace talvor {

// "2, 3, 6, 20 and 21": the keys the panel offers, for an error message.
std::string FailureKeysInWords() {
  std::string out;
  const size_t n = std::size(kFailures);
  for (size_t i = 0; i < n; ++i) out += (i == 0 ? "" : i + 1 == n ? " and " : ", ") + std::to_string(kFailures[i].key);
  return out;
}

bool IsFailureKey(double key) {
  return std::any_of(std::begin(kFailures), std::end(kFailures), [key](const FailureLabel& f) { return f.key == key; });
}

HttpResponse Json(int status, const json& body) {
  HttpResponse r;
  r.status = status;
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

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

// A request body as a JSON object, or the error to answer.
bool ParseObject(const HttpRequest& r, json& out, HttpResponse& error) {
  if (r.body.size() > kMaxRequestBody) {
    error = Error(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
    return false;
  }
  out = json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  if (out.is_discarded()) {
    error = Error(400, "malformed JSON body");
    return false;
  }
  if (!out.is_object()) {
    error = Error(400, "the body must be a JSON object");
    return false;
  }
  return true;
}

// A finite number field, or the error to answer.
bool NumberField(const json& body, const char* name, double lo, double hi, double& out, HttpResponse& error) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number()) {
    error = Error(400, std::string("'") + name + "' must be a number");
    return false;
  }
  out = it->get<double>();
  if (!std::isfinite(out) || out < lo || out > hi) {
    std::ostringstream m;
    m << "'" << name << "' must be from " << lo << " to " << hi;
    error = Error(400, m.str());
    return false;
  }
  return true;
}

bool BoolField(const json& body, const char* name, bool& out, HttpResponse& error) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_boolean()) {
    error = Error(400, std::string("'") + name + "' must be true or false");
    return false;
  }
  out = it->get<bool>();
  return true;
}

// A whole number from a query parameter: an optional sign and up to 9 digits.
bool QueryInt(const HttpRequest& r, const char* name, int& out, HttpResponse& error) {
  auto it = r.query.find(name);
  if (it == r.query.end()) {
    error = Error(400, std::string("missing parameter '") + name + "'");
    return false;
  }
  const std::string& s = it->second;
  size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (s.size() == start || s.size() - start > 9 ||
      !std::all_of(s.begin() + static_cast<std::ptrdiff_t>(start), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = Error(400, std::string("parameter '") + name + "' must be a whole number");
    return false;
  }
  out = std::stoi(s);
  return true;
}

// A picture scale from a query parameter: a decimal number from 0.25 to 4,
// taken to the nearest quarter so that pages share the sizes drawn.
bool QueryScale(const std::string& s, double& out, HttpResponse& error) {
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
  if (!plain || used != s.size() || !(v >= 0.25 && v <= 4)) {
    error = Error(400, "parameter 'scale' must be a number from 0.25 to 4");
    return false;
  }
  out = std::round(v * 4) / 4;
  return true;
}

}  // namespace talvor
