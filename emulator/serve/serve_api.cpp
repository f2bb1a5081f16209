// Every request the pages make, but recording: whom the previewer answers,
// the routes, and each handler from the panel and frames to sounds.
#include "emulator/serve/serve_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include "emulator/aircraft/aircraft.h"
#include "emulator/files/files.h"
#include "emulator/pictures/bmp.h"
#include "emulator/pictures/raster.h"
#include "emulator/panel/host_state.h"
#include "emulator/script/scenario.h"
#include "emulator/serve/web/assets.h"
#include "host/catalogue.h"

namespace talvor {

// ---- requests -----------------------------------------------------------------

namespace {

// Strips spaces and tabs from both ends only; an empty or all-blank string gives "". For example "
// application/json " becomes "application/json".
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A window's background bitmap as PNG, for the page to lay under its gauges.
HttpResponse WindowPicture(const std::string& path) {
  // Reads the whole file as raw bytes. A file that cannot be opened leaves the stream failed
  // without reaching end-of-file, so the check below turns it into a 404.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) throw RequestError(404, "cannot read " + path);
  HttpResponse out;
  try {
    // The BMP is decoded and re-encoded as PNG in one step. Any exception from either call becomes
    // a 404 naming the path, not a 500.
    const std::vector<uint8_t> png = EncodePng(DecodeBmp(bytes.data(), bytes.size()));
    out.body.assign(png.begin(), png.end());
  } catch (const std::exception& e) {
    throw RequestError(404, path + " does not decode: " + e.what());
  }
  out.content_type = "image/png";
  return out;
}

// Gives a pointer into the request's own header map, or null when the header is absent. The name
// is looked up exactly as passed, so callers pass it in lowercase.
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

void Previewer::SetAddress(const std::string& host, int port) {
  std::string h = Lower(host);
  // "[::1]" becomes "::1", so it can be compared with the unbracketed hosts that IsOwnAuthority
  // extracts.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  address_host_ = h.empty() ? "0.0.0.0" : h;
  address_port_ = port;
}

bool Previewer::IsOwnAuthority(const std::string& authority) const {
  std::string a = Lower(authority);
  std::string host = a;
  // With no ":port" given, the authority is taken as port 80.
  int port = 80;
  // "host:port", "[v6]:port", "host" or "[v6]".
  const size_t bracket = a.rfind(']');
  const size_t colon = a.rfind(':');
  // A colon counts as the port separator only after the last ']'. In "[::1]" the last colon lies
  // inside the brackets, so no port is parsed.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = a.substr(colon + 1);
    // The port must be one to five digits. "host:" and "host:8x" are refused outright rather than
    // read as port 80.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    port = std::stoi(digits);
    host = a.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return false;  // an IPv6 address without brackets
  // The port must equal the listening port exactly. When listening on 8080, "localhost:80" and a
  // bare "localhost" (port 80) are refused.
  if (port != address_port_ || host.empty()) return false;
  const bool any = address_host_ == "0.0.0.0" || address_host_ == "::";
  const bool loopback = any || address_host_ == "localhost" || address_host_.rfind("127.", 0) == 0 || address_host_ == "::1";
  if (host == address_host_) return true;
  if (loopback && (host == "localhost" || host == "127.0.0.1" || host == "::1")) return true;
  // Listening on every address, the machine's own are many; a name other
  // than localhost could be any site's (DNS rebinding), an IP address cannot.
  return any && IsIpLiteral(host);
}

HttpResponse Previewer::Handle(const HttpRequest& r) {
  try {
    // The size limit is checked first, before the method, origin or path, so an oversized body is
    // refused whatever it targets.
    if (r.body.size() > kMaxRequestBody)
      return Error(413, "request body too large (limit " + std::to_string(kMaxRequestBody) + " bytes)");
    // HEAD is served by the same handlers as GET.
    const bool get = r.method == "GET" || r.method == "HEAD";
    const bool post = r.method == "POST";
    if (!address_host_.empty()) {
      // Only the previewer's own page: a page elsewhere sends its own Origin
      // with a command; one that renamed itself to this address (DNS
      // rebinding) still sends its own name as Host.
      if (const std::string* origin = Header(r, "origin")) {
        const std::string scheme = "http://";
        if (origin->compare(0, scheme.size(), scheme) != 0 || !IsOwnAuthority(origin->substr(scheme.size())))
          return Error(403, "requests are taken from the previewer's own page only, not from " + origin->substr(0, 200));
      } else {
        // With no Origin header, a request without a Host header is refused as well.
        const std::string* host = Header(r, "host");
        if (!host || !IsOwnAuthority(*host))
          return Error(403, "requests are taken for the previewer's own address only, not for " +
                                (host ? host->substr(0, 200) : std::string("a request without a Host")));
      }
    }
    if (post) {
      const std::string* type = Header(r, "content-type");
      // Only the media type before any ';' is compared, trimmed and lowercased. "Application/JSON;
      // charset=utf-8" therefore passes.
      const std::string media = type ? Lower(Trim(type->substr(0, type->find(';')))) : "";
      if (media != "application/json")
        return Error(415, "a command takes a JSON body: send it with Content-Type: application/json");
    }
    struct Route {
      const char* path;
      bool post;
      std::function<HttpResponse()> handler;
    };
    // The table is rebuilt on each call. Its lambdas capture the request by reference, which holds
    // only because they run within this call.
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
        {"/api/window-picture", false,
         [&] {
           // ?window=N[&night=1]: the window's bitmap (its night one where it has one).
           const auto arg = r.query.find("window");
           std::string path;
           {
             // The lock is held only while the window list is read; the file is read and encoded
             // after it is released.
             std::lock_guard<std::mutex> lock(pub_->mutex);
             const json& windows = pub_->panel["windows"];
             const std::string text = arg == r.query.end() ? "" : arg->second;
             // Up to five digits are accepted, so stoul cannot overflow; the index is then checked
             // against the window count.
             const bool digits = !text.empty() && text.size() < 6 &&
                                 std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
             if (!digits || std::stoul(text) >= windows.size())
               throw RequestError(400, "window: expected a window's index, 0.." + std::to_string(windows.size()));
             const json& w = windows[std::stoul(text)];
             const auto night = r.query.find("night");
             const bool at_night = night != r.query.end() && night->second == "1";
             // The night picture is used only when night=1 is asked for and the window has a
             // non-empty one; otherwise the day picture is used.
             path = w.value(at_night && !w.value("night_picture", "").empty() ? "night_picture" : "picture", "");
           }
           if (path.empty()) throw RequestError(404, "this window has no background bitmap");
           return WindowPicture(path);
         }},
    };
    // The first route whose path matches exactly wins. A wrong method gives 405 instead of falling
    // through to the web assets.
    for (const Route& route : routes) {
      if (r.path != route.path) continue;
      if (route.post ? !post : !get)
        return Error(405, std::string("use ") + (route.post ? "POST" : "GET") + " for " + route.path);
      return route.handler();
    }
    // Answered with an empty 204 so browsers stop asking and no 404 appears.
    if (r.path == "/favicon.ico") return {204, "image/x-icon", ""};
    // The root path serves the bundled index page. Any other path is looked up among the bundled
    // assets as given.
    if (const WebAsset* asset = FindWebAsset(r.path == "/" ? "/index.html" : r.path)) {
      if (!get) return Error(405, "use GET for " + r.path);
      HttpResponse out;
      out.content_type = asset->content_type;
      out.body.assign(reinterpret_cast<const char*>(asset->data), asset->size);
      return out;
    }
    return Error(404, "no such resource: " + r.path.substr(0, 200));
  } catch (const RequestError& e) {
    // A handler's refusal, thrown by whichever check found the request
    // wrong first, before anything was queued.
    return Error(e.status(), e.what());
  } catch (const std::exception& e) {
    // Any other exception escaping a handler becomes a 500 carrying its message.
    return Error(500, std::string("internal error: ") + e.what());
  }
}

int Previewer::ResolveGauge(const std::string& text) const {
  const int n = static_cast<int>(infos_.size());
  // Up to nine digits always fit in an int. A numeric string is taken only as an index: "12" on a
  // panel of 5 gauges does not fall back to a name lookup and ends in the 404.
  if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int instance = std::stoi(text);
    if (instance < n) return instance;
  } else {
    for (int i = 0; i < n; ++i)
      if (infos_[static_cast<size_t>(i)].gauge == text) return i;
  }
  std::string names;
  // The error lists every instance as "index name", separated by commas.
  for (int i = 0; i < n; ++i) names += (i ? ", " : "") + std::to_string(i) + " " + infos_[static_cast<size_t>(i)].gauge;
  throw RequestError(404, "unknown gauge '" + text.substr(0, 100) + "'; the panel has " + (n ? names : "no gauges"));
}

HttpResponse Previewer::GetPanel() {
  std::lock_guard<std::mutex> lock(pub_->mutex);
  // The published panel is copied under the lock, so the boot and scale added here never alter the
  // shared copy.
  json panel = pub_->panel;
  panel["boot"] = boot_;
  panel["scale"] = pub_->scale;
  return Json(200, panel);
}

HttpResponse Previewer::GetFrame(const HttpRequest& r) {
  uint64_t since = 0;
  if (auto it = r.query.find("since"); it != r.query.end()) {
    const std::string& s = it->second;
    // Up to 18 digits always fit in uint64_t, so stoull cannot overflow.
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Error(400, "parameter 'since' must be a frame version (a whole number)");
    since = std::stoull(s);
  }
  int wait = kDefaultWaitMs;
  if (r.query.count("wait")) {
    wait = QueryInt(r, "wait");
    if (wait < 0 || wait > kMaxWaitMs) return Error(400, "parameter 'wait' must be from 0 to " + std::to_string(kMaxWaitMs) + " ms");
  }
  int inspect = -1;
  if (auto it = r.query.find("inspect"); it != r.query.end()) inspect = ResolveGauge(it->second);
  // Each page asks for pictures at the size it shows them.
  double scale = 0;
  // A scale of 0 here means that none was given; it is replaced by the panel's published scale
  // below.
  if (auto it = r.query.find("scale"); it != r.query.end()) scale = QueryScale(it->second);
  bool all_pictures = false;
  if (auto it = r.query.find("pictures"); it != r.query.end()) {
    // Asks for every picture regardless of 'since', and also skips the long wait.
    if (it->second != "all") return Error(400, "parameter 'pictures' must be 'all'");
    all_pictures = true;
  }
  // An enlarged gauge: that one picture at a scale of its own.
  int zoom = -1;
  double zoom_scale = 0;
  if (auto it = r.query.find("zoom"); it != r.query.end()) {
    zoom = ResolveGauge(it->second);
    auto zs = r.query.find("zoom_scale");
    // A zoom without its own scale is refused, not defaulted.
    if (zs == r.query.end()) return Error(400, "missing parameter 'zoom_scale'");
    zoom_scale = QueryScale(zs->second);
  }
  bool new_set = false;
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    if (scale == 0) scale = pub_->scale;
    auto& scaled = pub_->scaled;
    // The set asked for; with too many at once, the nearest in scale of
    // the same kind serves, and an enlarged gauge without one goes without.
    auto ask = [&](std::pair<double, int>& set) {
      // Picture sets are keyed by (scale, gauge index), with index -1 meaning the whole panel.
      // Once the cap is reached, an unknown key is replaced by the existing set of the same index
      // with the closest scale. For example, (1.4, -1) maps to (1.0, -1) when (1.0, -1) and (2.0,
      // -1) exist. A whole-panel set with no match is still created past the cap.
      if (!scaled.count(set) && scaled.size() >= kMaxPictureSets) {
        auto nearest = scaled.end();
        for (auto it = scaled.begin(); it != scaled.end(); ++it) {
          if (it->first.second == set.second &&
              (nearest == scaled.end() || std::abs(it->first.first - set.first) < std::abs(nearest->first.first - set.first)))
            nearest = it;
        }
        if (nearest != scaled.end()) set = nearest->first;
        else if (set.second >= 0) return false;
      }
      // The set is created if absent, and its asked time is stamped either way. Only a creation
      // sets new_set.
      auto [at, inserted] = scaled.try_emplace(set);
      at->second.asked = Clock::now();
      new_set |= inserted;
      return true;
    };
    std::pair<double, int> set{scale, -1};
    ask(set);
    scale = set.first;
    if (zoom >= 0) {
      std::pair<double, int> zoom_set{zoom_scale, zoom};
      if (ask(zoom_set))
        zoom_scale = zoom_set.first;
      else
        zoom = -1;  // drawn at the panel's scale only
    }
  }
  // A size no page asked for yet is drawn at once.
  if (new_set && !Execute([] {})) return Error(503, "the simulation did not answer");

  std::unique_lock<std::mutex> lock(pub_->mutex);
  Published& p = *pub_;
  // A 'since' newer than anything published means the page has seen a version from before a
  // restart, so everything is resent.
  if (since > p.version) since = 0;  // a page from before a restart
  // Not erased while a request waits on them.
  Published::Scaled& pictures = p.scaled[{scale, -1}];
  Published::Scaled* zoomed = zoom >= 0 ? &p.scaled[{zoom_scale, zoom}] : nullptr;
  // This predicate ends the wait early on new content or on shutdown. Otherwise wait_for returns
  // at the timeout, and the reply then carries no new pictures.
  const auto news = [&] { return p.version > since || p.stopping; };
  // The request only waits when it asked for changes, gave a positive wait, and nothing newer than
  // 'since' exists yet.
  if (!all_pictures && wait > 0 && !news()) {
    // Each waiting request holds one of the server's threads: beyond the cap
    // the page is told to come back, so the others are always answered.
    if (p.waiting >= kMaxWaitingFrames) {
      HttpResponse busy = Error(429, "too many frame requests are waiting (" + std::to_string(kMaxWaitingFrames) +
                                         "); ask again in a second");
      busy.retry_after_s = 1;
      return busy;
    }
    // The per-set counters are raised alongside the global one and lowered after the wait, so each
    // set is marked as in use for exactly as long as a request waits on it.
    ++p.waiting;
    ++pictures.waiting;
    if (zoomed) ++zoomed->waiting;
    p.cv.wait_for(lock, std::chrono::milliseconds(wait), news);
    --p.waiting;
    --pictures.waiting;
    if (zoomed) --zoomed->waiting;
  }
  pictures.asked = Clock::now();
  if (zoomed) zoomed->asked = pictures.asked;
  json gauges = json::array();
  // Only gauges that have a picture and whose version is newer than 'since' are sent, each with
  // its index into the set.
  for (size_t i = 0; i < pictures.gauges.size(); ++i) {
    const Published::Gauge& g = pictures.gauges[i];
    if (!g.png.empty() && (all_pictures || g.version > since))
      gauges.push_back({{"index", i}, {"version", g.version}, {"png", g.png}});
  }
  json log = json::array();
  // Log entries are filtered by their own sequence number against the same 'since'.
  for (const json& entry : p.log)
    if (entry["seq"].get<uint64_t>() > since) log.push_back(entry);
  // The rate is the number of recorded ticks in the last second, that is, ticks per second right
  // now.
  const double rate = static_cast<double>(std::count_if(p.tick_times.begin(), p.tick_times.end(), [now = Clock::now()](auto t) {
    return now - t <= std::chrono::seconds(1);
  }));
  json frame = {{"boot", boot_},   {"version", p.version}, {"update", p.update}, {"paused", p.paused},
                {"night", p.night}, {"scale", scale},      {"rate", rate},       {"gauges", std::move(gauges)},
                {"log", std::move(log)}, {"values", p.values}, {"failures", p.failures}, {"model", p.model}};
  if (!p.module.empty()) frame["module"] = p.module;
  // The zoom index is checked against this set's size, since the set may not have been drawn yet.
  if (zoomed && static_cast<size_t>(zoom) < zoomed->gauges.size()) {
    const Published::Gauge& g = zoomed->gauges[static_cast<size_t>(zoom)];
    if (!g.png.empty() && (all_pictures || g.version > since))
      frame["zoom"] = {{"index", zoom}, {"version", g.version}, {"scale", zoom_scale}, {"png", g.png}};
  }
  if (inspect >= 0) {
    frame["inspect"] = inspect;
    frame["elements"] = p.elements[static_cast<size_t>(inspect)];
  }
  return Json(200, frame);
}

namespace {

// The gauge of a JSON body: an instance index or a gauge name.
std::string GaugeText(const json& body) {
  auto it = body.find("gauge");
  // An unsigned number becomes its decimal text, so it goes through ResolveGauge's index path.
  // Negative or fractional numbers are refused here.
  if (it != body.end() && it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
  if (it != body.end() && it->is_string()) return it->get<std::string>();
  throw RequestError(400, "'gauge' must be an instance index or a gauge name");
}

}  // namespace

HttpResponse Previewer::PostMouse(const HttpRequest& r) {
  const json body = ParseObject(r);
  const int instance = ResolveGauge(GaugeText(body));
  auto action_it = body.find("action");
  const std::string action = action_it != body.end() && action_it->is_string() ? action_it->get<std::string>() : "";
  if (action != "down" && action != "move" && action != "up")
    return Error(400, "'action' must be \"down\", \"move\" or \"up\"");
  double x = 0, y = 0;
  // Only "up" may omit the point. "down" and "move" always need x and y, and if either is given,
  // both must be valid.
  const bool has_point = body.contains("x") || body.contains("y") || action != "up";
  if (has_point) {
    x = NumberField(body, "x", -kMaxCoordinate, kMaxCoordinate);
    y = NumberField(body, "y", -kMaxCoordinate, kMaxCoordinate);
  }
  const InstanceInfo& info = infos_[static_cast<size_t>(instance)];
  // Coordinates are floored, so -0.5 becomes -1 and is refused for "down". With a 100 x 50 face,
  // (99.9, 49.9) becomes (99, 49) and is accepted, while (100, 0) is refused. Moves and releases
  // are not bounds-checked here.
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  if (action == "down" && (px < 0 || py < 0 || px >= info.face_width || py >= info.face_height)) {
    return Error(400, "(" + std::to_string(px) + ", " + std::to_string(py) + ") is off " + info.gauge + ", whose face is " +
                          std::to_string(info.face_width) + " x " + std::to_string(info.face_height) + " pixels");
  }
  // The reply is shared between this thread and the task, which fills it in on the simulation
  // side.
  auto out = std::make_shared<HttpResponse>();
  const bool answered = Execute([this, out, instance, action, px, py, has_point] {
    if (action == "down") {
      // A page that lost its button-up (a closed tab) must not leave the
      // button held on the panel.
      if (session_->MouseIsDown()) session_->MouseUp();
      session_->MouseDown(instance, px, py, kRepeatAfterUpdates);
      mouse_gauge_ = instance;
      if (recorder_) recorder_->Press(*session_, instance, px, py);
    } else if (!session_->MouseIsDown() || mouse_gauge_ != instance) {
      *out = Error(409, "the button is not down on gauge " + std::to_string(instance));
      return;
    } else if (action == "move") {
      session_->MouseMove(px, py);
      if (recorder_) recorder_->Move(px, py);
    } else {
      if (has_point) session_->MouseMove(px, py);
      session_->MouseUp();
      mouse_gauge_ = -1;
      if (recorder_) {
        if (has_point) recorder_->Move(px, py);
        recorder_->Release();
      }
    }
    *out = Ok();
  });
  if (!answered) return Error(503, kNotCarriedOut);
  // Only a successful reply is rewritten to carry the frame version; a 409 from the task is
  // returned as is.
  if (out->status == 200) {
    // The frame version the press is part of: pictures after it show its effect.
    std::lock_guard<std::mutex> lock(pub_->mutex);
    *out = Json(200, {{"ok", true}, {"version", pub_->version}});
  }
  return *out;
}

HttpResponse Previewer::GetTooltip(const HttpRequest& r) {
  auto g = r.query.find("gauge");
  if (g == r.query.end()) return Error(400, "missing parameter 'gauge'");
  const int instance = ResolveGauge(g->second);
  // Both coordinates go through QueryInt, and are then checked against the face size below.
  const int x = QueryInt(r, "x");
  const int y = QueryInt(r, "y");
  const InstanceInfo& info = infos_[static_cast<size_t>(instance)];
  if (x < 0 || y < 0 || x >= info.face_width || y >= info.face_height)
    return Error(400, "(" + std::to_string(x) + ", " + std::to_string(y) + ") is off " + info.gauge);
  auto out = std::make_shared<HttpResponse>();
  // Both the tooltip and the cursor are read inside one task on the simulation side, so they
  // describe the same moment.
  if (!Execute([this, out, instance, x, y] {
        *out = Json(200, {{"text", session_->TooltipAt(instance, x, y)}, {"cursor", session_->CursorAt(instance, x, y)}});
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

namespace {

// A time of day "HH:MM:SS" as a JSON string.
void CheckTime(const json& value) {
  // A non-string value becomes "" and fails the check. "24:00:00" fails on the hour, and "7:05:00"
  // fails on its length of 7.
  const std::string s = value.is_string() ? value.get<std::string>() : "";
  auto two = [&](size_t at, int max) {
    return at + 2 <= s.size() && std::isdigit(static_cast<unsigned char>(s[at])) &&
           std::isdigit(static_cast<unsigned char>(s[at + 1])) && std::stoi(s.substr(at, 2)) <= max;
  };
  if (!(s.size() == 8 && s[2] == ':' && s[5] == ':' && two(0, 23) && two(3, 59) && two(6, 59)))
    throw RequestError(400, "'value' must be a time of day HH:MM:SS");
}

}  // namespace

HttpResponse Previewer::PostControl(const HttpRequest& r) {
  json body = ParseObject(r);
  auto key_it = body.find("key");
  if (key_it == body.end() || !key_it->is_string()) return Error(400, "'key' must be a control or variable name");
  const std::string key = key_it->get<std::string>();
  if (!body.contains("value")) return Error(400, "missing 'value'");
  const json value = body["value"];

  const Control* control = nullptr;
  // A linear search; if keys repeated, the last match would win.
  for (const Control& c : Controls())
    if (c.key == key) control = &c;
  std::function<void()> apply;
  if (control) {
    if (control->kind == "output") return Error(400, "'" + key + "' is shown, not set");
    // Each kind is validated here, before anything is queued, so a bad value is refused without
    // touching the session.
    if (control->kind == "toggle" && !value.is_boolean()) return Error(400, "'value' of " + key + " must be true or false");
    if (control->kind == "time") CheckTime(value);
    if (control->kind == "number" || control->kind == "select") {
      // Number and select values must lie in the control's own min..max range, and a select value
      // must also be whole.
      const double v = NumberField(body, "value", control->min, control->max);
      if (control->kind == "select" && v != std::floor(v)) return Error(400, "'value' of " + key + " must be a whole number");
    }
    apply = [this, control, value] {
      RecordControl(control->key, control->key == "ground-speed-kt", [&] { control->set(*this, value); });
    };
  } else {
    // Beyond the side panel's controls, the names a scenario's `set` takes.
    // A token number counts only where the table names it: any other number
    // would set a variable that nothing reads.
    const std::optional<ScenarioVar> var = ScenarioVarByName(key);
    // A name that is unknown, or a token the table does not name, gives 404 with the
    // unknown-variable message.
    if (!var || (var->kind == ScenarioVar::Kind::kToken && !ScenarioTableNames(var->token)))
      return Error(404, UnknownVariableMessage(key.substr(0, 100)));
    if (var->kind == ScenarioVar::Kind::kToken && HostState::IsClockToken(var->token))
      return Error(400, "the clock variables follow the host's clock: set 'time' instead");
    // Any finite value within ±1e15 is accepted for scenario variables; no per-variable range is
    // applied.
    const double v = NumberField(body, "value", -1e15, 1e15);
    if (var->kind == ScenarioVar::Kind::kGroundSpeedMps) {
      // The previewer's model owns the ground speed: through it, as the side panel's field goes.
      apply = [this, key, v] {
        RecordControl(key, true, [&] {
          // The body's value is in metres per second and is converted to knots for the model.
          SetAircraftGroundSpeed(model_, *vars_, *session_, v * kKnotsPerMetrePerSecond);
        });
      };
    } else {
      apply = [this, key, var, v] { RecordControl(key, false, [&] { WriteScenarioVar(*session_, *var, v); }); };
    }
  }
  auto out = std::make_shared<HttpResponse>();
  // An exception thrown while applying becomes a 400 carrying its message, rather than escaping
  // the task.
  if (!Execute([out, apply] {
        try {
          apply();
          *out = Ok();
        } catch (const std::exception& e) {
          *out = Error(400, e.what());
        }
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostFailure(const HttpRequest& r) {
  const json body = ParseObject(r);
  // The key must be a whole number from 0 to 1e9 that is one of the panel's failure keys; 2.5 or
  // an unlisted key gives 400.
  const double key = NumberField(body, "key", 0, 1e9);
  const bool on = BoolField(body, "on");
  if (key != std::floor(key) || !IsFailureKey(key))
    return Error(400, "unknown failure key; the panel offers " + FailureKeysInWords());
  const uint32_t k = static_cast<uint32_t>(key);
  // The failure is set and recorded in the same task, so the recording follows the order in which
  // the session saw it.
  if (!Execute([this, k, on] {
        session_->SetFailure(k, on);
        if (recorder_) recorder_->Failure(k, on);
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::PostFlag(const HttpRequest& r, const std::string& which) {
  const bool on = BoolField(ParseObject(r), "on");
  if (!Execute([this, which, on] {
        if (which == "pause") {
          // A pause is recorded only when the state actually changes. A night change is recorded
          // every time.
          if (recorder_ && paused_ != on) recorder_->Pause(on);
          paused_ = on;
        } else {
          night_ = on;
          session_->SetNight(on);
          if (recorder_) recorder_->Night(on);
        }
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::PostStep(const HttpRequest& r) {
  const json body = ParseObject(r);
  // The count is 1 to kMaxStep, defaulting to 1, and the cast truncates it: 2.7 makes 2 updates.
  const double updates = body.contains("updates") ? NumberField(body, "updates", 1, kMaxStep) : 1;
  const int n = static_cast<int>(updates);
  auto out = std::make_shared<HttpResponse>();
  if (!Execute([this, out, n] {
        // Stepping is refused unless paused_ is set, which PostFlag sets on the same simulation
        // side.
        if (!paused_) {
          *out = Error(409, "the panel is running: pause it to step");
          return;
        }
        // The step is recorded once with its count before the updates run.
        if (recorder_) recorder_->Step(n);
        for (int i = 0; i < n; ++i) StepOneUpdate();
        *out = Ok();
      }))
    return Error(503, kNotCarriedOut);
  return *out;
}

HttpResponse Previewer::PostView(const HttpRequest& r) {
  const double scale = NumberField(ParseObject(r), "scale", 0.25, 4);
  if (!Execute([this, scale] {
        // Only a real change marks every picture dirty; sending the same scale again redraws
        // nothing.
        if (scale != scale_) all_dirty_ = true;
        scale_ = scale;
      }))
    return Error(503, kNotCarriedOut);
  return Ok();
}

HttpResponse Previewer::GetSound(const HttpRequest& r) {
  auto it = r.query.find("name");
  if (it == r.query.end()) return Error(400, "missing parameter 'name'");
  std::string path;
  {
    std::lock_guard<std::mutex> lock(pub_->mutex);
    // Only names the module has played are found, and each maps to its stored path, so arbitrary
    // paths cannot be asked for.
    auto found = pub_->sounds.find(it->second);
    if (found == pub_->sounds.end()) return Error(404, "the module has played no sound file '" + it->second.substr(0, 200) + "'");
    path = found->second;
  }
  std::error_code ec;
  // The size is checked before reading, so a file over kMaxSoundBytes is never loaded.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(404, "cannot read " + path + ": " + ec.message());
  if (size > kMaxSoundBytes) return Error(413, path + " is too large to serve");
  std::ifstream in(path, std::ios::binary);
  HttpResponse out;
  out.content_type = "audio/wav";
  out.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A read that stopped early with an error, rather than at end-of-file, gives 404 instead of a
  // partial body.
  if (!in.good() && !in.eof()) return Error(404, "cannot read " + path);
  return out;
}

HttpResponse Previewer::GetStatsResponse() {
  const Stats s = GetStats();
  return Json(200, {{"updates", s.updates},
                    {"updates_per_second", s.updates_per_second},
                    {"mean_tick_ms", s.mean_tick_ms},
                    {"waiting_frames", s.waiting_frames}});
}

}  // namespace talvor
