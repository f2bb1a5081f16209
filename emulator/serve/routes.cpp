// Which handler answers a request: the gate of http.h first, then the
// routes, then the page's own files.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator/pictures/bmp.h"
#include "emulator/pictures/raster.h"
#include "emulator/serve/publisher.h"

#include "emulator/serve/http.h"
#include "emulator/serve/replies.h"
#include "emulator/serve/web/assets.h"

namespace talvor {

namespace {

// ?window=N[&night=1] of the panel `panel`: that window's background bitmap
// (by night its night one, where it has one) as PNG, for the page to lay
// under its gauges.
HttpResponse WindowPicture(const nlohmann::json& panel, const HttpRequest& r) {
  // The panel's "windows" array gives the valid indices; a window index in the query is checked
  // against its size before use.
  const nlohmann::json& windows = panel["windows"];
  const auto arg = r.query.find("window");
  const std::string text = arg == r.query.end() ? "" : arg->second;
  // Only a non-empty run of at most five digits passes, so std::stoul below cannot overflow or
  // throw; "7" with three windows still fails the bound check and gets the 400.
  const bool digits = !text.empty() && text.size() < 6 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoul(text) >= windows.size()) {
    throw RequestError(400, "window: expected a window's index, 0.." + std::to_string(windows.size()));
  }
  const nlohmann::json& w = windows[std::stoul(text)];
  const auto night = r.query.find("night");
  // The night bitmap is taken only when night=1 and the window names one; otherwise the day
  // picture is served even by night.
  const bool at_night = night != r.query.end() && night->second == "1" && !w.value("night_picture", "").empty();
  const std::string path = w.value(at_night ? "night_picture" : "picture", "");
  // A window whose picture entry is empty or absent answers 404 before any file is opened.
  if (path.empty()) throw RequestError(404, "this window has no background bitmap");
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HttpResponse out;
  // Any exception from decoding the BMP or encoding the PNG becomes a 404 that names the file, not
  // the 500 of Handle's catch-all.
  try {
    const std::vector<uint8_t> png = EncodePng(DecodeBmp(bytes.data(), bytes.size()));
    out.body.assign(png.begin(), png.end());
  } catch (const std::exception& e) {
    throw RequestError(404, path + " does not decode: " + e.what());
  }
  out.content_type = "image/png";
  return out;
}

}  // namespace

void Previewer::SetAddress(const std::string& host, int port) { address_->Set(host, port); }

HttpResponse Previewer::Handle(const HttpRequest& r) {
  try {
    // The address gate runs before any route, so a refused origin reaches no handler and changes
    // nothing.
    if (std::optional<HttpResponse> refused = Refusal(r, *address_)) return *refused;
    // HEAD is accepted wherever GET is; every other method fits neither flag and gets a 405 from a
    // matched route or asset.
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    struct Route {
      const char* path;
      bool post;
      std::function<HttpResponse()> handler;
    };
    // The lambdas capture the request by reference and only the first route whose path matches
    // exactly is called; two paths may share a handler.
    const Route routes[] = {
        {"/api/panel", false, [&] { return GetPanel(); }},
        {"/api/frame", false, [&] { return GetFrame(r); }},
        {"/api/tooltip", false, [&] { return GetTooltip(r); }},
        {"/api/sound", false, [&] { return GetSound(r); }},
        {"/api/stats", false, [&] { return GetStatsResponse(); }},
        {"/api/mouse", true, [&] { return PostMouse(r); }},
        {"/api/control", true, [&] { return PostControl(r); }},
        {"/api/failure", true, [&] { return PostFailure(r); }},
        {"/api/night", true, [&] { return PostFlag(r, "night"); }},
        {"/api/pause", true, [&] { return PostFlag(r, "pause"); }},
        {"/api/step", true, [&] { return PostStep(r); }},
        {"/api/view", true, [&] { return PostView(r); }},
        {"/api/record", true, [&] { return PostRecord(r); }},
        {"/api/record/scenario", false, [&] { return GetRecording(r); }},
        {"/api/record/trace", false, [&] { return GetRecording(r); }},
        {"/api/report", false, [&] { return GetReport(); }},
        {"/api/window-picture", false, [&] { return WindowPicture(pub_->Panel(), r); }},
        {"/api/layout", false, [&] { return GetLayout(); }},
        {"/api/layout/save", true, [&] { return PostLayout(r); }},
        {"/api/layout/reload", true, [&] { return PostLayout(r); }},
    };
    for (const Route& route : routes) {
      if (r.path != route.path) continue;
      // A known path with the wrong method names the right one, e.g. GET /api/mouse answers 405
      // "use POST for /api/mouse".
      if (route.post ? !post : !get)
        return Error(405, std::string("use ") + (route.post ? "POST" : "GET") + " for " + route.path);
      return route.handler();
    }
    // The favicon is answered with an empty 204 before the assets are searched.
    if (r.path == "/favicon.ico") return {204, "image/x-icon", ""};
    // "/" is served as "/index.html"; any other path must name an asset exactly.
    if (const WebAsset* asset = FindWebAsset(r.path == "/" ? "/index.html" : r.path)) {
      if (!get) return Error(405, "use GET for " + r.path);
      HttpResponse out;
      out.content_type = asset->content_type;
      out.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
      return out;
    }
    // The path is cut to 200 characters so a long request cannot swell the error body.
    return Error(404, "no such resource: " + r.path.substr(0, 200));
  } catch (const RequestError& e) {
    // A handler's refusal, thrown by whichever check found the request
    // wrong first, before anything was queued.
    return Error(e.status(), e.what());
  } catch (const std::exception& e) {
    // Any other failure becomes a 500 with its message, so Handle itself does not throw.
    return Error(500, std::string("internal error: ") + e.what());
  }
}

}  // namespace talvor
