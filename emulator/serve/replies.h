// How the previewer reads a request's values and writes its replies; a
// request it refuses is a RequestError, answered as Error(status, what()).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/serve/serve.h"

namespace talvor {

using json = nlohmann::json;

// A command the simulation thread has not taken up by the timeout is dropped,
// and its 503 says so.
constexpr const char* kNotCarriedOut = "the simulation did not take the command in time; it was not carried out";

class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

HttpResponse Json(int status, const json& body);
HttpResponse Error(int status, const std::string& message);
HttpResponse Ok();
std::string Base64(const std::vector<uint8_t>& bytes);

// The readers return the value and throw RequestError for a bad one.
json ParseObject(const HttpRequest& r);
double NumberField(const json& body, const char* name, double lo, double hi);
bool BoolField(const json& body, const char* name);
int QueryInt(const HttpRequest& r, const char* name);
double QueryScale(const std::string& s);

}  // namespace talvor
