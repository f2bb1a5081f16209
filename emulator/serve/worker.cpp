// The module in a worker process: the worker's loop (RunWorker) and the
// front's link to it (WorkerHost). See worker.h.
#include "emulator/serve/worker.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "emulator/files/text.h"
#include "emulator/panel/call_note.h"
#include "emulator/panel/host_state.h"
#include "emulator/panel/mouse.h"
#include "emulator/panel/panel_config.h"
#include "emulator/pictures/bitmap_cache.h"
#include "emulator/pictures/png.h"
#include "emulator/pictures/raster.h"
#include "emulator/serve/replies.h"
#include "host/catalogue.h"

// Handed to posix_spawn in Start, so the worker runs with the front's own environment.
extern char** environ;

namespace talvor {

using json = nlohmann::json;

namespace {

// The shared page: fixed-width fields, so that a 32-bit worker and a 64-bit
// front read it alike.
struct NotePage {
  // The ModuleCall in progress, as a number; NoteToPage writes it and Where turns it back into a
  // ModuleCall.
  uint32_t call;
  // That call's argument: a service number, an element index, mouse flags or a tooltip argument,
  // as Where reads it.
  uint32_t number;
  // The 64-bit update count split into two 32-bit halves, low first; Where joins them again as low
  // | high << 32.
  uint32_t update_low, update_high;
  // The gauge's name, cut by NoteToPage to 63 bytes and always ended with a NUL; Where still
  // bounds it with strnlen.
  char gauge[64];
};
// Both sides map exactly this many bytes, and Start sizes the memfd to it with ftruncate.
constexpr size_t kNotePageSize = 4096;
// The layout must fit the one page that both sides map.
static_assert(sizeof(NotePage) <= kNotePageSize);

// A message body beyond this is a broken link, not a message.
constexpr uint32_t kMaxMessage = 256u << 20;

// Doubles exactly, NaN and the infinities included (JSON has none of them).
json D(double v) {
  // A finite value stays a JSON number: 1.5 goes as 1.5, NaN as "nan", +infinity as "inf" and
  // -infinity as "-inf".
  if (std::isfinite(v)) return v;
  return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
}
// The reverse of D. Any string other than "nan" and "inf" reads as minus infinity.
double FromD(const json& j) {
  if (j.is_number()) return j.get<double>();
  const std::string s = j.get<std::string>();
  if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
  return s == "inf" ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// Loops over partial writes and retries a write cut short by a signal (EINTR); any other error, or
// a write of zero bytes, is a failure.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Frames one message as a 4-byte length and then the compact JSON text. The replace handler writes
// invalid UTF-8 in strings as replacement characters instead of throwing.
bool SendMessage(int fd, const json& message) {
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  const uint32_t n = static_cast<uint32_t>(text.size());
  // The length goes little-endian whatever the host's byte order: 300 bytes goes as 0x2C, 0x01, 0,
  // 0.
  const unsigned char head[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  // The text only follows a head that was written whole, so the reader never finds a body without
  // its length.
  return WriteAll(fd, reinterpret_cast<const char*>(head), 4) && WriteAll(fd, text.data(), text.size());
}

// Reads exactly `size` bytes; until `deadline` when given (false on its
// passing, with `timed_out` set), else as long as it takes. False at the
// end of the pipe.
bool ReadAll(int fd, char* data, size_t size, const std::chrono::steady_clock::time_point* deadline, bool& timed_out) {
  timed_out = false;
  while (size > 0) {
    if (deadline) {
      // What is left of the deadline, truncated to whole milliseconds; zero or less ends the read
      // as timed out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      // Waits at most a second per round. The extra millisecond keeps truncation from waking the
      // poll just before the deadline and spinning.
      const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count() + 1, 1000)));
      if (r < 0 && errno != EINTR) return false;
      // A timeout or an interrupted poll loops back, so the deadline is checked again before any
      // read.
      if (r <= 0) continue;
    }
    // Without a deadline this read blocks until data comes or the writer closes its end.
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the writer closed its end of the pipe.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The front's send: a worker that is gone (its end of the pipe closed) is a
// failed write here, never SIGPIPE ending the front. Blocked for this thread
// alone, and one raised meanwhile taken back.
bool SendToWorker(int fd, const json& message) {
  // SIGPIPE is blocked only on this thread and only for the length of the send; the earlier mask
  // is saved in `before`.
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  const bool sent = SendMessage(fd, message);
  // After a failed write the SIGPIPE raised for it is pending. If it was not blocked before, it is
  // taken with a zero-timeout sigtimedwait, so putting the old mask back does not deliver it. One
  // the caller had blocked already is left pending.
  if (!sent && !sigismember(&before, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    const timespec now{0, 0};
    if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe_only, nullptr, &now);
  }
  // The earlier mask comes back on both the sent and the failed path.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return sent;
}

bool ReceiveMessage(int fd, json& message, const std::chrono::steady_clock::time_point* deadline, bool& timed_out) {
  unsigned char head[4];
  if (!ReadAll(fd, reinterpret_cast<char*>(head), 4, deadline, timed_out)) return false;
  // Puts the little-endian length back together. The last byte is cast first, so that shifting it
  // into bit 31 stays unsigned.
  const uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
  // Checked before the body is allocated: a length above 256 MiB ends the read.
  if (n > kMaxMessage) return false;
  std::string text(n, '\0');
  if (!ReadAll(fd, text.data(), n, deadline, timed_out)) return false;
  // Parsed without exceptions, so text that is not JSON comes back discarded and the message
  // counts as failed.
  message = json::parse(text, nullptr, false);
  return !message.is_discarded();
}

// Decodes standard Base64. A character outside the alphabet (padding, a line break) is skipped.
// Each kept character adds 6 bits, and every full 8 give out one byte. Example: "TWE=" gives T=19
// and W=22, so 12 bits, then byte 1238>>4=77 ('M'); E=4 gives byte 97 ('a'); '=' is skipped,
// giving "Ma".
std::vector<uint8_t> Unbase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = alphabet.find(c);
    if (v == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Data both sides pass.

// A record as a JSON array: each record's fields are listed once, and
// writing and reading walk the same list, so that the two sides cannot
// drift apart. Doubles go exactly (D).
json Put(double v) { return D(v); }
// Any other field type goes as nlohmann converts it.
template <typename T>
json Put(const T& v) {
  return json(v);
}
// An empty optional goes as null, a set one as its number.
json Put(const std::optional<int>& v) { return v ? json(*v) : json(nullptr); }
void Take(const json& j, double& v) { v = FromD(j); }
// Null gives an empty optional; anything else must be an int.
void Take(const json& j, std::optional<int>& v) {
  if (j.is_null())
    v.reset();
  else
    v = j.get<int>();
}
// Anything else converts back through nlohmann's get; a value of the wrong type throws.
template <typename T>
void Take(const json& j, T& v) {
  v = j.get<T>();
}
// Calls the field list with a callback whose comma fold pushes each field in the order listed.
// Comma folds evaluate left to right, so the array positions follow the list.
template <typename R, typename Fields>
json Write(const R& r, Fields fields) {
  json out = json::array();
  fields(r, [&](const auto&... v) { (out.push_back(Put(v)), ...); });
  return out;
}
template <typename R, typename Fields>
R Read(const json& j, Fields fields) {
  R r;
  size_t k = 0;
  fields(r, [&](auto&... v) { (Take(j.at(k++), v), ...); });
  return r;
}

// Each lambda takes a record and a callback and passes the record's fields in one fixed order;
// that order is each field's position in the JSON array. Writing and reading both use the lambda,
// so a field added or moved here changes both sides alike.
constexpr auto kElementFields = [](auto& e, auto&& f) {
  f(e.kind, e.bitmap_id, e.value, e.drawn, e.frame, e.failure_action, e.value_x, e.x, e.y, e.angle);
};
constexpr auto kInfoFields = [](auto& i, auto&& f) {
  f(i.gauge, i.x, i.y, i.width, i.height, i.face_width, i.face_height, i.window, i.line, i.parameter);
};
constexpr auto kWindowFields = [](auto& w, auto&& f) {
  f(w.title, w.width, w.height, w.background_rgb, w.name, w.ident, w.canvas, w.visible, w.created, w.position,
    w.has_window_pos, w.has_window_size, w.pos_x, w.pos_y, w.size_x, w.size_y, w.picture, w.night_picture, w.line);
};
constexpr auto kPlaceholderFields = [](auto& p, auto&& f) {
  f(p.module, p.gauge, p.why, p.window, p.x, p.y, p.width, p.height, p.line, p.parameter);
};

// Each pair below binds one record type to its field list, one writer and one reader.
json ElementJson(const ElementState& e) { return Write(e, kElementFields); }
ElementState ElementFrom(const json& j) { return Read<ElementState>(j, kElementFields); }
json InfoJson(const InstanceInfo& i) { return Write(i, kInfoFields); }
InstanceInfo InfoFrom(const json& j) { return Read<InstanceInfo>(j, kInfoFields); }
json WindowJson(const PanelWindow& w) { return Write(w, kWindowFields); }
PanelWindow WindowFrom(const json& j) { return Read<PanelWindow>(j, kWindowFields); }
json PlaceholderJson(const PlaceholderInfo& p) { return Write(p, kPlaceholderFields); }
PlaceholderInfo PlaceholderFrom(const json& j) { return Read<PlaceholderInfo>(j, kPlaceholderFields); }

// Records go as positional arrays. A mouse rect's tooltip pointer means nothing in the other
// process, so only its text is sent. This happens only when the rect is of type kMouseUser and the
// pointer is set; otherwise the slot is null.
json RecordsJson(const GaugeRecords& r) {
  json elements = json::array();
  for (const GaugeRecords::Element& e : r.elements)
    elements.push_back({e.kind, e.bitmap_id, e.image_flags, D(e.pivot_x), D(e.pivot_y), e.failures});
  json mouse = json::array();
  for (const MOUSERECT& m : r.mouse) {
    const bool text = m.type == kMouseUser && m.function.tooltip != nullptr;
    mouse.push_back({m.type, m.box.x, m.box.y, m.box.w, m.box.h, m.cursor, m.help_id, m.flags, m.event_id,
                     text ? json(m.function.tooltip) : json(nullptr)});
  }
  return {{"elements", elements}, {"mouse", mouse}};
}
// Reads RecordsJson's positions by hand, so the two must change together. A tooltip text is stored
// in r.texts, and the rect's function is built from the c_str of the string just stored.
GaugeRecords RecordsFrom(const json& j) {
  GaugeRecords r;
  for (const json& e : j["elements"]) {
    GaugeRecords::Element element;
    element.kind = e[0];
    element.bitmap_id = e[1];
    element.image_flags = e[2];
    element.pivot_x = FromD(e[3]);
    element.pivot_y = FromD(e[4]);
    element.failures = e[5].get<std::vector<std::pair<uint32_t, uint32_t>>>();
    r.elements.push_back(std::move(element));
  }
  for (const json& e : j["mouse"]) {
    MOUSERECT m{};
    m.type = e[0];
    m.box.x = e[1];
    m.box.y = e[2];
    m.box.w = e[3];
    m.box.h = e[4];
    m.cursor = e[5];
    m.help_id = e[6];
    m.flags = e[7];
    m.event_id = e[8];
    if (!e[9].is_null()) {
      r.texts.push_back(e[9].get<std::string>());
      m.function = MOUSE_TARGET(r.texts.back().c_str());
    }
    r.mouse.push_back(m);
  }
  return r;
}

// Each module lookup goes as a 7-slot array. ModulesFrom reads the same slots by index, so the two
// are kept in step by hand, unlike the records that use the field lists.
json ModulesJson(const PanelModules& m) {
  json list = json::array();
  for (const ModuleLookup& l : m.modules) list.push_back({l.name, l.line, l.path, l.case_differs, l.why_not, l.runs, l.candidate});
  return {{"module_path", m.module_path}, {"module_given", m.module_given}, {"modules", list}};
}
PanelModules ModulesFrom(const json& j) {
  PanelModules m;
  m.module_path = j["module_path"];
  m.module_given = j["module_given"];
  for (const json& l : j["modules"]) {
    ModuleLookup lookup;
    lookup.name = l[0];
    lookup.line = l[1];
    lookup.path = l[2];
    lookup.case_differs = l[3];
    lookup.why_not = l[4];
    lookup.runs = l[5];
    lookup.candidate = l[6];
    m.modules.push_back(std::move(lookup));
  }
  return m;
}

// Expands every TALVOR_HOST_VARS entry to its number. These are the variables StateOf sends after
// each answer, so the front's mirror holds each of them.
constexpr uint32_t kTableTokens[] = {
#define TALVOR_TOKEN(name, number, text) number,
    TALVOR_HOST_VARS(TALVOR_TOKEN)
#undef TALVOR_TOKEN
};

// ---------------------------------------------------------------------------
// The worker's side.

NotePage* g_note = nullptr;

// The call-note sink in the worker. Each noted module call overwrites the shared page, so the
// front can still read the latest call after the worker dies inside it. A gauge name longer than
// 63 bytes is cut.
void NoteToPage(ModuleCall call, const char* gauge, uint32_t number, uint64_t update) {
  NotePage* p = g_note;
  p->call = static_cast<uint32_t>(call);
  p->number = number;
  p->update_low = static_cast<uint32_t>(update);
  p->update_high = static_cast<uint32_t>(update >> 32);
  std::strncpy(p->gauge, gauge, sizeof p->gauge - 1);
  p->gauge[sizeof p->gauge - 1] = '\0';
}

// What the front mirrors after each answer.
json StateOf(Session& s) {
  // Every table variable as a [token, value] pair, its value sent exactly through D.
  json vars = json::array();
  for (uint32_t token : kTableTokens) vars.push_back({token, D(s.Get(token))});
  json failures = json::array();
  // Expands to every TALVOR_HOST_FAILURES key; only the keys that hold are sent, so the list is
  // the whole current set.
  for (uint32_t key : {
#define TALVOR_FAILURE_KEY(name, number, text, label) number,
           TALVOR_HOST_FAILURES(TALVOR_FAILURE_KEY)
#undef TALVOR_FAILURE_KEY
       })
    if (s.FailureHolds(key)) failures.push_back(key);
  json elements = json::array();
  for (int i = 0; i < s.InstanceCount(); ++i) {
    json list = json::array();
    // Element indices start at 1, as the session counts them, and each instance gets its own list.
    for (int k = 1; k <= s.ElementCount(i); ++k) list.push_back(ElementJson(s.Element(i, k)));
    elements.push_back(std::move(list));
  }
  json events = json::array();
  // TakeEvents and TakeSounds empty the session's queues, so each event and sound goes to the
  // front once, and the front appends them.
  for (const SentEvent& e : s.TakeEvents()) events.push_back({e.event, e.value, e.update});
  json sounds = json::array();
  for (const PlayedSound& p : s.TakeSounds()) sounds.push_back({p.name, p.flags, p.path, p.found, p.update});
  return {{"updates", s.UpdateCount()}, {"vars", vars},     {"failures", failures},
          {"ground_speed", D(s.GroundSpeed())}, {"mouse_down", s.MouseIsDown()}, {"elements", elements},
          {"events", events},         {"sounds", sounds}};
}

// What the front keeps until the next load. A gauge whose default size or records throw still
// appears in names but has no entry in sizes or records.
json Describe(Session& s) {
  json names = s.GaugeNames();
  json sizes = json::object(), records = json::object();
  for (const std::string& n : s.GaugeNames()) {
    try {
      const PanelHost::GaugeSize z = s.DefaultSize(n);
      sizes[n] = {z.width, z.height, z.face_width, z.face_height};
      records[n] = RecordsJson(s.Records(n));
    } catch (const std::exception&) {
      // A face that does not decode, records that do not read: not on the
      // panel (it would not have loaded), and offered by the editor without a size.
    }
  }
  json infos = json::array();
  for (int i = 0; i < s.InstanceCount(); ++i) infos.push_back(InfoJson(s.Info(i)));
  json windows = json::array();
  for (int w = 0; w < s.WindowCount(); ++w) windows.push_back(WindowJson(s.WindowAt(w)));
  json placeholders = json::array();
  for (const PlaceholderInfo& p : s.Placeholders()) placeholders.push_back(PlaceholderJson(p));
  return {{"names", names},     {"sizes", sizes},         {"records", records},
          {"infos", infos},     {"windows", windows},     {"main", s.MainWindow()},
          {"placeholders", placeholders}, {"warnings", s.PanelWarnings()}, {"sound_dir", s.SoundDir()}};
}

// Without a panel file, opens the given module bare and lays the listed gauges side by side at y
// 0. Example: widths 100 and 80 go at x 0 and x 100. With a panel, the config is read here in the
// worker and the front's module lookups are passed along.
std::unique_ptr<Session> Open(const json& r) {
  const std::string panel = r["panel"];
  if (panel.empty()) {
    auto session = std::make_unique<Session>(r["module"].get<std::string>(), true);
    int x = 0;
    for (const json& gauge : r["gauges"]) {
      session->AddGauge(gauge.get<std::string>(), x, 0);
      x += session->Info(session->InstanceCount() - 1).width;
    }
    return session;
  }
  PanelConfig config = ReadPanelConfig(panel);
  PanelModules modules = ModulesFrom(r["modules"]);
  return OpenPanelSession(config, modules, true);
}

// Handles one request by its op. "open" replaces any earlier session, and every other op needs
// one. Ops that set something return an empty object, and RunWorker attaches the state.
json Answer(std::unique_ptr<Session>& session, const json& r) {
  const std::string op = r["op"];
  if (op == "open") {
    session = Open(r);
    // On a restart the front sends its mirrored state, and it is put back in the new session
    // before the description is taken.
    const json& state = r["restore"];
    if (!state.is_null()) {
      for (const json& v : state["vars"]) {
        const uint32_t token = v[0];
        // Clock tokens are skipped here, because the clock is set as a whole by SetTime below from
        // hours, minutes, seconds and offset.
        if (!HostState::IsClockToken(token)) session->Set(token, FromD(v[1]));
      }
      for (const json& key : state["failures"]) session->SetFailure(key, true);
      session->SetTime(state["time"][0], state["time"][1], state["time"][2], FromD(state["time"][3]));
      session->SetGroundSpeed(FromD(state["ground_speed"]));
      session->SetNight(state["night"]);
      // The update count goes back last, so the new session goes on counting from where the old
      // one was.
      session->SetUpdateCount(state["updates"]);
    }
    // An empty directory leaves the session's own sound directory in place.
    if (!r["sound_dir"].get<std::string>().empty()) session->SetSoundDir(r["sound_dir"]);
    return {{"description", Describe(*session)}};
  }
  if (!session) throw std::runtime_error("no module loaded");
  Session& s = *session;
  if (op == "set") {
    s.Set(r["token"], FromD(r["value"]));
  } else if (op == "get") {
    return {{"value", D(s.Get(r["token"]))}};
  } else if (op == "failure") {
    s.SetFailure(r["key"], r["on"]);
  } else if (op == "time") {
    s.SetTime(r["h"], r["m"], r["s"], FromD(r["offset"]));
  } else if (op == "ground_speed") {
    s.SetGroundSpeed(FromD(r["value"]));
  } else if (op == "sound_dir") {
    s.SetSoundDir(r["dir"]);
  } else if (op == "night") {
    s.SetNight(r["on"]);
  } else if (op == "run") {
    s.Run(r["n"]);
  } else if (op == "down") {
    s.MouseDown(r["instance"], r["x"], r["y"], r["repeat_after"]);
  } else if (op == "move") {
    s.MouseMove(r["x"], r["y"]);
  } else if (op == "up") {
    s.MouseUp();
  } else if (op == "tooltip") {
    const int instance = r["instance"], x = r["x"], y = r["y"];
    return {{"text", s.TooltipAt(instance, x, y)}, {"cursor", s.CursorAt(instance, x, y)}};
  } else if (op == "reload") {
    s.ReloadModule(r["module"]);
    return {{"description", Describe(s)}};
  } else if (op == "replace_panel") {
    const PanelConfig config = ReadPanelConfig(r["panel"]);
    s.ReplacePanel(config, ModulesFrom(r["modules"]));
    return {{"description", Describe(s)}};
  } else if (op == "bitmap") {
    // The front draws; a bitmap is read and decoded by it once.
    const Raster raster = s.DecodedBitmap(r["id"]);
    return {{"width", raster.width}, {"height", raster.height}, {"png", Base64(EncodePng(raster))}};
  } else if (op == "render_panel") {
    return {{"png", Base64(EncodePng(s.RenderPanel(FromD(r["scale"]))))}};
  } else if (op != "state") {
    throw std::runtime_error("unknown request '" + op + "'");
  }
  return json::object();
}

}  // namespace

// The worker's loop: one request, one reply, in order, with no deadline on the read, because the
// front sets the pace. It returns 0 once the front closes its pipe or stops reading.
int RunWorker(int in, int out, int note_fd) {
  // Ends with the front, whatever it is doing; holds none of its files (a
  // listening socket, say) but the link's.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Closes every descriptor from 3 up to 1023 except the two pipe ends and the note page.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != in && fd != out && fd != note_fd) close(fd);
  // A shared mapping of the front's memfd, so each write by NoteToPage is visible in the front's
  // own mapping of the same page.
  void* page = mmap(nullptr, kNotePageSize, PROT_READ | PROT_WRITE, MAP_SHARED, note_fd, 0);
  if (page == MAP_FAILED) {
    std::cerr << "talvor-panel worker: cannot map the note page: " << std::strerror(errno) << "\n";
    return 1;
  }
  g_note = static_cast<NotePage*>(page);
  // From here on, each module call the session notes lands on the page.
  SetCallNoteSink(&NoteToPage);
  std::unique_ptr<Session> session;
  for (;;) {
    json request;
    bool timed_out = false;
    if (!ReceiveMessage(in, request, nullptr, timed_out)) return 0;  // the front is done
    json reply;
    // PanelError is caught first, so it can be flagged panel_error and Call can rethrow it under
    // its own type. Every path attaches the state when a session exists.
    try {
      reply = Answer(session, request);
      reply["ok"] = true;
      if (session) reply["state"] = StateOf(*session);
    } catch (const PanelError& e) {
      reply = {{"ok", false}, {"error", e.what()}, {"panel_error", true}};
      if (session) reply["state"] = StateOf(*session);
    } catch (const std::exception& e) {
      reply = {{"ok", false}, {"error", e.what()}};
      if (session) reply["state"] = StateOf(*session);
    }
    // Marks the page as outside the module before replying, so a death between requests reports
    // the update count with no gauge.
    NoteCall(ModuleCall::kNone, "", 0, session ? session->UpdateCount() : 0);
    if (!SendMessage(out, reply)) return 0;
  }
}

// ---------------------------------------------------------------------------
// The front's side.

struct WorkerHost::Link {
  // Zero when no worker is running; Kill and Call reset it after reaping, so the worker is never
  // signalled or waited for twice.
  pid_t pid = 0;
  // `to` carries requests to the worker's stdin and `from` its replies from its stdout; -1 when
  // closed.
  int to = -1, from = -1;
  // The front's mapping of the note page, read by Where.
  NotePage* note = nullptr;
  std::mutex mutex;  // Abandon against the calls
  // Set by Abandon under the mutex; Call reads it under the same lock before and after a failed
  // exchange.
  bool abandoned = false;

  ~Link() { Kill(); }
  // Kills and reaps the worker (retrying a wait cut short by a signal), removes its module copies,
  // closes both pipe ends and unmaps the page. Each step resets its field, so a second Kill does
  // nothing.
  void Kill() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      RemoveCopies(pid);
      pid = 0;
    }
    if (to >= 0) close(to);
    if (from >= 0) close(from);
    to = from = -1;
    if (note) munmap(note, kNotePageSize);
    note = nullptr;
  }
  // The private module copies a worker made, which its SIGKILL left.
  static void RemoveCopies(pid_t pid) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    const std::string prefix = "talvor-module-" + std::to_string(pid) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) std::filesystem::remove_all(entry.path(), ec);
    }
  }
  // Where the worker was, from its note page.
  std::string Where() const {
    if (note == nullptr) return "";
    const NotePage p = *note;
    const uint64_t update = p.update_low | (static_cast<uint64_t>(p.update_high) << 32);
    std::string gauge(p.gauge, strnlen(p.gauge, sizeof p.gauge));
    std::string what;
    switch (static_cast<ModuleCall>(p.call)) {
      case ModuleCall::kService: what = "service " + std::to_string(p.number); break;
      case ModuleCall::kValue: what = "the value callback of element " + std::to_string(p.number); break;
      case ModuleCall::kMouse: what = "a mouse function (flags " + Hex(p.number) + ")"; break;
      case ModuleCall::kTooltip: what = "the tooltip callback of argument " + std::to_string(p.number); break;
      case ModuleCall::kNone: return "outside the module's callbacks, at update " + std::to_string(update);
    }
    return "in gauge '" + gauge + "', " + what + ", at update " + std::to_string(update);
  }
};

namespace {

// sigabbrev_np (glibc) gives e.g. "SEGV" for SIGSEGV, which comes out as "SIGSEGV"; a number
// without a name comes out as e.g. "signal 64".
std::string SignalName(int sig) {
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

}  // namespace

// The resolved path of the running program. If it cannot be read, the /proc link itself is
// returned, which still names the same executable.
std::string WorkerHost::SelfProgram() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : self.string();
}

// A worker that could not open the module, or that died while opening it, leaves fault_ set, and
// the constructor throws it; Start throws on its own for pipe, page and spawn failures.
WorkerHost::WorkerHost(Options options) : options_(std::move(options)) {
  sound_dir_ = options_.load.sound_dir;
  Start();
  if (!fault_.empty()) throw std::runtime_error(fault_);
}

WorkerHost::~WorkerHost() = default;

int WorkerHost::WorkerPid() const { return link_ ? link_->pid : 0; }

std::string WorkerHost::ModuleFault() const { return fault_; }

// Kills the worker under the link's mutex, so a Call blocked on it sees the end of the pipe, finds
// `abandoned` set and returns null without recording a fault.
void WorkerHost::Abandon() {
  if (!link_) return;
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->abandoned = true;
  if (link_->pid > 0) kill(link_->pid, SIGKILL);
}

// Starts a worker and opens the module in it. On the worker's side, stdin carries requests, stdout
// replies, and descriptor 3 is the note page. When the front's mirror already holds state, the new
// worker is given it back.
void WorkerHost::Start() {
  auto link = std::make_unique<Link>();
  int to[2], from[2];
  // O_CLOEXEC keeps these ends out of any other program the front starts; dup2 in the child gives
  // the copies at 0, 1 and 3 no close-on-exec flag, so the worker keeps them.
  if (pipe2(to, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot start the worker: ") + std::strerror(errno));
  if (pipe2(from, O_CLOEXEC) != 0) {
    close(to[0]);
    close(to[1]);
    throw std::runtime_error(std::string("cannot start the worker: ") + std::strerror(errno));
  }
  // The raw memfd_create syscall; flag 1 is MFD_CLOEXEC, as the inline note says.
  const int note = static_cast<int>(syscall(SYS_memfd_create, "talvor-note", 1u /* MFD_CLOEXEC */));
  if (note < 0 || ftruncate(note, kNotePageSize) != 0) throw std::runtime_error("cannot make the worker's note page");
  void* page = mmap(nullptr, kNotePageSize, PROT_READ | PROT_WRITE, MAP_SHARED, note, 0);
  if (page == MAP_FAILED) throw std::runtime_error("cannot map the worker's note page");
  link->note = static_cast<NotePage*>(page);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  posix_spawn_file_actions_adddup2(&actions, note, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that the terminal's Ctrl-C is the front's to
  // handle; no signal blocked or ignored as the front's are.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // These signals go back to their default actions in the worker, whatever the front did with
  // them.
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Process group 0 means a new group led by the worker itself.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // The worker is the front's own command line with "worker" appended.
  std::vector<std::string> args = options_.command;
  args.push_back("worker");
  std::vector<char*> argv;
  // argv points into args, which outlives the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent closes the child's ends, so the worker's exit closes the last write end of `from`
  // and a read in Call ends instead of waiting.
  close(to[0]);
  close(from[1]);
  close(note);
  link->to = to[1];
  link->from = from[0];
  // A failed spawn leaves pid at 0, and the unique_ptr's Link closes the pipe ends and unmaps the
  // page without signalling anyone.
  if (rc != 0) throw std::runtime_error("cannot start the worker " + args[0] + ": " + std::strerror(rc));
  link->pid = pid;
  link_ = std::move(link);
  // A new worker clears the old fault and the bitmap cache.
  fault_.clear();
  bitmaps_.clear();

  json request = {{"op", "open"},
                  {"panel", options_.load.panel},
                  {"module", options_.load.module},
                  {"modules", ModulesJson(options_.load.modules)},
                  {"sound_dir", sound_dir_},
                  {"gauges", options_.load.gauges},
                  {"restore", updates_ > 0 || !vars_.empty() ? StateToRestore() : json(nullptr)}};
  // The first answer waits for the process to start as well: for a .gau,
  // qemu-i386 translating the 32-bit program and its libraries, which takes
  // seconds on a busy machine and is no hang of the module.
  const auto reply = Call(request, std::chrono::milliseconds(10000));
  // With no reply, Call has set fault_, which the constructor and ReloadModule turn into an
  // exception.
  if (reply) TakeDescription((*reply)["description"]);
}

// The mirrored state for an open request. The clock offset comes from the mirrored local and Zulu
// clock variables, with a missing one counting as 0. Example: local 10:00 is 600 minutes and UTC
// 18:00 is 1080; 600-1080=-480 wraps to 960, and since 960 is above 720 it becomes -480, giving -8
// hours.
json WorkerHost::StateToRestore() const {
  json vars = json::array();
  for (const auto& [token, value] : vars_) vars.push_back({token, D(value)});
  const auto whole = [&](uint32_t token) {
    auto it = vars_.find(token);
    return it == vars_.end() ? 0 : static_cast<int>(std::floor(it->second));
  };
  const int local = whole(VarClockHour) * 60 + whole(VarClockMinute);
  const int utc = whole(VarZuluHour) * 60 + whole(VarZuluMinute);
  // Wraps the difference into 0..1439 for negative values too, and the next line moves it into
  // -719..720.
  int offset = ((local - utc) % 1440 + 1440) % 1440;
  if (offset > 720) offset -= 1440;
  return {{"vars", vars},
          {"failures", failures_},
          {"time", {whole(VarClockHour), whole(VarClockMinute), whole(VarClockSecond), D(offset / 60.0)}},
          {"ground_speed", D(ground_speed_)},
          {"night", night_},
          {"updates", updates_}};
}

// Null when the worker is already faulted, missing or abandoned. On a reply, mirrors its state and
// throws when it reports failure. When the worker ends or misses the deadline, reaps it, records
// why in fault_ and returns null; every later Call then returns null until a restart.
std::unique_ptr<json> WorkerHost::Call(const json& request, std::chrono::milliseconds start_up) const {
  if (!fault_.empty() || !link_) return nullptr;
  Link& link = *link_;
  {
    std::lock_guard<std::mutex> lock(link.mutex);
    // The previewer is ending: nothing more to say.
    if (link.abandoned) return nullptr;
  }
  auto reply = std::make_unique<json>();
  bool timed_out = false;
  // The allowance is options_.deadline plus start_up. Example: 2000 ms plus Start's 10000 gives
  // 12000 ms.
  const auto deadline = std::chrono::steady_clock::now() + options_.deadline + start_up;
  if (SendToWorker(link.to, request) && ReceiveMessage(link.from, *reply, &deadline, timed_out)) {
    // Taken before `ok` is checked: error replies carry the state too, so the mirror follows even
    // a request that threw.
    if (reply->contains("state")) TakeState((*reply)["state"]);
    if (!(*reply)["ok"].get<bool>()) {
      if (reply->value("panel_error", false)) throw PanelError((*reply)["error"].get<std::string>());
      throw std::runtime_error((*reply)["error"].get<std::string>());
    }
    return reply;
  }
  // Gone, or stuck: ended here either way, and said where.
  const std::string where = link.Where();
  // Only a stuck worker is killed here; one that closed its pipe is already ending, and the wait
  // below reaps it.
  if (timed_out) kill(link.pid, SIGKILL);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(link.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const pid_t pid = link.pid;
  // Zeroed so Link's Kill does not signal or wait for the reaped process again.
  link.pid = 0;
  Link::RemoveCopies(pid);
  bool abandoned = false;
  {
    std::lock_guard<std::mutex> lock(link.mutex);
    abandoned = link.abandoned;
  }
  const std::string ms = std::to_string((options_.deadline + start_up).count());
  // Abandoned: the previewer is ending, and no fault is recorded.
  if (abandoned) {
    return nullptr;
  } else if (timed_out) {
    fault_ = "the module did not return within " + ms + " ms " + where + "; its process was ended";
  } else if (ended == pid && WIFSIGNALED(status)) {
    fault_ = "the module crashed (" + SignalName(WTERMSIG(status)) + ") " + where;
  } else if (ended == pid && WIFEXITED(status)) {
    fault_ = "the module's process exited with status " + std::to_string(WEXITSTATUS(status)) + " " + where;
  } else {
    fault_ = "the module's process stopped answering " + where;
  }
  return nullptr;
}

// Merges vars into the mirror, so a token is never dropped, and replaces failures, ground speed,
// mouse state and element states. Events and sounds are appended until TakeEvents and TakeSounds
// empty them.
void WorkerHost::TakeState(const json& state) const {
  updates_ = state["updates"];
  for (const json& v : state["vars"]) vars_[v[0].get<uint32_t>()] = FromD(v[1]);
  failures_ = state["failures"].get<std::vector<uint32_t>>();
  ground_speed_ = FromD(state["ground_speed"]);
  mouse_down_ = state["mouse_down"];
  elements_.clear();
  for (const json& list : state["elements"]) {
    std::vector<ElementState> states;
    for (const json& e : list) states.push_back(ElementFrom(e));
    elements_.push_back(std::move(states));
  }
  for (const json& e : state["events"]) events_.push_back({e[0], e[1], e[2]});
  for (const json& p : state["sounds"]) sounds_.push_back({p[0], p[1], p[2], p[3], p[4]});
}

// Replaces the whole description. The bitmap cache is cleared as well, because an id may stand for
// another image after a reload or a panel change.
void WorkerHost::TakeDescription(const json& d) {
  names_ = d["names"].get<std::vector<std::string>>();
  sizes_.clear();
  for (const auto& [name, z] : d["sizes"].items()) sizes_[name] = {z[0], z[1], z[2], z[3]};
  records_.clear();
  for (const auto& [name, r] : d["records"].items()) records_[name] = RecordsFrom(r);
  infos_.clear();
  for (const json& i : d["infos"]) infos_.push_back(InfoFrom(i));
  windows_.clear();
  for (const json& w : d["windows"]) windows_.push_back(WindowFrom(w));
  main_window_ = d["main"];
  placeholders_.clear();
  for (const json& p : d["placeholders"]) placeholders_.push_back(PlaceholderFrom(p));
  warnings_ = d["warnings"].get<std::vector<std::string>>();
  sound_dir_ = d["sound_dir"];
  bitmaps_.clear();
}

// This and the lookups below read the mirror only, with no call to the worker.
PanelHost::GaugeSize WorkerHost::DefaultSize(const std::string& name) const {
  auto it = sizes_.find(name);
  if (it == sizes_.end()) throw std::invalid_argument("no default size for gauge '" + name + "'");
  return it->second;
}

GaugeRecords WorkerHost::Records(const std::string& gauge) const {
  auto it = records_.find(gauge);
  if (it == records_.end()) throw std::invalid_argument("no gauge '" + gauge + "' in the module");
  return it->second;
}

// The first instance of that gauge, in panel order.
int WorkerHost::Instance(const std::string& gauge) const {
  for (size_t i = 0; i < infos_.size(); ++i)
    if (infos_[i].gauge == gauge) return static_cast<int>(i);
  throw std::invalid_argument("no instance of gauge '" + gauge + "' on the panel");
}

InstanceInfo WorkerHost::Info(int instance) const {
  if (instance < 0 || static_cast<size_t>(instance) >= infos_.size())
    throw std::out_of_range("no gauge instance " + std::to_string(instance));
  return infos_[static_cast<size_t>(instance)];
}

PanelWindow WorkerHost::WindowAt(int window) const {
  if (window < 0 || static_cast<size_t>(window) >= windows_.size())
    throw std::out_of_range("no window " + std::to_string(window));
  return windows_[static_cast<size_t>(window)];
}

// A live worker reloads in place. A dead one is replaced: the module path, and every lookup that
// named the old path, are pointed at the rebuilt module, and Start restores the mirrored state. If
// Start throws, the old options come back; if the new worker faults, the new options stay, so the
// next rebuild tries again.
void WorkerHost::ReloadModule(const std::string& module_path) {
  if (!fault_.empty() || !link_) {
    // The worker is gone: a new one runs the rebuilt module from the host's state.
    const Options before = options_;
    options_.load.module = module_path;
    if (options_.load.modules.module_path == before.load.module) options_.load.modules.module_path = module_path;
    for (ModuleLookup& m : options_.load.modules.modules)
      if (m.path == before.load.module) m.path = module_path;
    link_.reset();
    fault_.clear();
    try {
      Start();
    } catch (...) {
      options_ = before;
      throw;
    }
    if (!fault_.empty()) {
      // Its start crashed too: the next rebuild tries again.
      std::string why = fault_;
      throw std::runtime_error(why);
    }
    return;
  }
  // Null here means the worker failed during the reload; fault_ is set and a later ReloadModule
  // takes the restart path.
  const auto reply = Call({{"op", "reload"}, {"module", module_path}});
  if (reply) TakeDescription((*reply)["description"]);
}

void WorkerHost::ReplacePanel(const PanelConfig& config, const PanelModules& modules) {
  if (!fault_.empty()) throw std::runtime_error("the module is not running: " + fault_);
  // The first alias when there is one, otherwise the panel's own path.
  const std::string path = config.aliases.empty() ? config.path : config.aliases.front();
  const auto reply = Call({{"op", "replace_panel"}, {"panel", path}, {"modules", ModulesJson(modules)}});
  // The options change only after the worker took the panel, so a restart reopens the panel that
  // is actually shown.
  if (!reply) throw std::runtime_error(fault_);
  options_.load.panel = path;
  options_.load.modules = modules;
  TakeDescription((*reply)["description"]);
}

// With a live worker the returned state already carries the value; only when the worker is gone is
// the mirror set directly.
void WorkerHost::Set(uint32_t token, double value) {
  if (!Call({{"op", "set"}, {"token", token}, {"value", D(value)}})) vars_[token] = value;
}

// Table tokens are always in the mirror after any answer; other tokens are asked of the worker,
// and give 0 when it is gone.
double WorkerHost::Get(uint32_t token) const {
  auto it = vars_.find(token);
  if (it != vars_.end()) return it->second;
  const auto reply = Call({{"op", "get"}, {"token", token}});
  return reply ? FromD((*reply)["value"]) : 0.0;
}

// When the worker is gone, the mirrored set changes directly, with no duplicates.
void WorkerHost::SetFailure(uint32_t key, bool on) {
  if (Call({{"op", "failure"}, {"key", key}, {"on", on}})) return;
  auto it = std::find(failures_.begin(), failures_.end(), key);
  if (on && it == failures_.end()) failures_.push_back(key);
  if (!on && it != failures_.end()) failures_.erase(it);
}

bool WorkerHost::FailureHolds(uint32_t key) const {
  return std::find(failures_.begin(), failures_.end(), key) != failures_.end();
}

// When the worker is gone, the clock is set in the mirror and UTC worked out from the offset.
// Example: 10:00 at +2 gives 600-120=480, so 08:00; at -5.5 it gives 600+330=930, so 15:30.
void WorkerHost::SetTime(int hours, int minutes, int seconds, double utc_offset_hours) {
  if (Call({{"op", "time"}, {"h", hours}, {"m", minutes}, {"s", seconds}, {"offset", D(utc_offset_hours)}})) return;
  vars_[VarClockHour] = hours;
  vars_[VarClockMinute] = minutes;
  vars_[VarClockSecond] = seconds;
  const int utc = ((hours * 60 + minutes - static_cast<int>(std::lround(utc_offset_hours * 60))) % 1440 + 1440) % 1440;
  vars_[VarZuluHour] = utc / 60;
  vars_[VarZuluMinute] = utc % 60;
}

void WorkerHost::SetGroundSpeed(double metres_per_second) {
  if (!Call({{"op", "ground_speed"}, {"value", D(metres_per_second)}})) ground_speed_ = metres_per_second;
}

// Kept in the options too, so a restarted worker opens with it.
void WorkerHost::SetSoundDir(const std::string& dir) {
  sound_dir_ = dir;
  options_.load.sound_dir = dir;
  Call({{"op", "sound_dir"}, {"dir", dir}});
}

// Kept on the front, where RenderInstance draws with it and StateToRestore hands it on.
void WorkerHost::SetNight(bool night) {
  night_ = night;
  Call({{"op", "night"}, {"on", night}});
}

void WorkerHost::Run(int n) { Call({{"op", "run"}, {"n", n}}); }

// Indices start at 1, as in StateOf.
ElementState WorkerHost::Element(int instance, int index) const {
  if (instance < 0 || static_cast<size_t>(instance) >= elements_.size()) throw std::out_of_range("no gauge instance " + std::to_string(instance));
  const auto& list = elements_[static_cast<size_t>(instance)];
  if (index < 1 || static_cast<size_t>(index) > list.size()) throw std::out_of_range("no element " + std::to_string(index));
  return list[static_cast<size_t>(index - 1)];
}

// An unknown instance has no elements rather than throwing.
int WorkerHost::ElementCount(int instance) const {
  if (instance < 0 || static_cast<size_t>(instance) >= elements_.size()) return 0;
  return static_cast<int>(elements_[static_cast<size_t>(instance)].size());
}

// Swapping empties the queue, so each event is handed out once.
std::vector<SentEvent> WorkerHost::TakeEvents() {
  std::vector<SentEvent> out;
  out.swap(events_);
  return out;
}

std::vector<PlayedSound> WorkerHost::TakeSounds() {
  std::vector<PlayedSound> out;
  out.swap(sounds_);
  return out;
}

// Empty text when the worker is gone.
std::string WorkerHost::TooltipAt(int instance, int x, int y) {
  const auto reply = Call({{"op", "tooltip"}, {"instance", instance}, {"x", x}, {"y", y}});
  return reply ? (*reply)["text"].get<std::string>() : "";
}

int WorkerHost::CursorAt(int instance, int x, int y) const {
  // Read from the records: no call into the module.
  const InstanceInfo info = Info(instance);
  const GaugeRecords records = Records(info.gauge);
  const MouseList list = ReadMouseList(records.mouse.data(), info.face_width, info.face_height);
  const MouseNode* child = FindChild(list, x, y, 0);
  // -1 when no mouse rect is under the point.
  return child ? child->entry->cursor : -1;
}

void WorkerHost::MouseDown(int instance, int x, int y, int repeat_after) {
  Call({{"op", "down"}, {"instance", instance}, {"x", x}, {"y", y}, {"repeat_after", repeat_after}});
}

void WorkerHost::MouseMove(int x, int y) { Call({{"op", "move"}, {"x", x}, {"y", y}}); }

// When the worker is gone the button counts as released, so the mirror does not hold it down.
void WorkerHost::MouseUp() {
  if (!Call({{"op", "up"}})) mouse_down_ = false;
}

// Drawn by the worker and sent as Base64 PNG; throws when the worker is gone.
Raster WorkerHost::RenderPanel(double scale) {
  const auto reply = Call({{"op", "render_panel"}, {"scale", D(scale)}});
  if (!reply) throw std::runtime_error("the module is not running: " + fault_);
  const std::vector<uint8_t> png = Unbase64((*reply)["png"].get<std::string>());
  return DecodePng(png.data(), png.size());
}

// Each bitmap is fetched once by id and cached as a shared const Raster, so the pointer returned
// stays valid until the cache is cleared by Start or TakeDescription. Null when the worker is
// gone.
const Raster* WorkerHost::Bitmap(uint32_t id) {
  auto it = bitmaps_.find(id);
  if (it != bitmaps_.end()) return it->second.get();
  const auto reply = Call({{"op", "bitmap"}, {"id", id}});
  if (!reply) return nullptr;
  const std::vector<uint8_t> png = Unbase64((*reply)["png"].get<std::string>());
  auto raster = std::make_shared<const Raster>(DecodePng(png.data(), png.size()));
  return bitmaps_.emplace(id, std::move(raster)).first->second.get();
}

// Draws one instance on the front from the cached records, the mirrored element states and the
// bitmaps. Record element i is paired with state i up to the shorter of the two lists. Undrawn and
// string elements are skipped, an icon adds its frame to the bitmap id, and a needle takes its
// pivot and angle.
Raster WorkerHost::RenderInstance(int instance, double scale) {
  if (!(scale > 0.0) || scale > 16.0) throw std::invalid_argument("scale must be above 0 and at most 16");
  const InstanceInfo info = Info(instance);
  // at() throws for a gauge without records.
  const GaugeRecords& records = records_.at(info.gauge);
  std::vector<DrawItem> items;
  const size_t n = std::min(records.elements.size(), elements_.size() > static_cast<size_t>(instance) ? elements_[static_cast<size_t>(instance)].size() : 0);
  for (size_t i = 0; i < n; ++i) {
    const GaugeRecords::Element& e = records.elements[i];
    const ElementState& st = elements_[static_cast<size_t>(instance)][i];
    if (!st.drawn || e.kind == kElementString) continue;
    DrawItem item;
    item.kind = e.kind;
    item.image_flags = e.image_flags;
    item.x = st.x;
    item.y = st.y;
    uint32_t id = e.bitmap_id;
    if (e.kind == kElementIcon) {
      // An icon with no frame is left out.
      if (!st.frame) continue;
      id += static_cast<uint32_t>(*st.frame);
    }
    if (e.kind == kElementNeedle) {
      item.pivot_x = e.pivot_x;
      item.pivot_y = e.pivot_y;
      item.angle_radians = st.angle;
    }
    item.bitmap = Bitmap(id);
    if (item.bitmap == nullptr) continue;  // the worker is gone: the last picture stays
    items.push_back(item);
  }
  // Rounded and at least 1: width 100 at scale 1.5 gives 150; width 1 at 0.25 rounds to 0 and
  // becomes 1.
  const int out_w = std::max(1, static_cast<int>(std::lround(info.width * scale)));
  const int out_h = std::max(1, static_cast<int>(std::lround(info.height * scale)));
  return DrawGauge(info.face_width, info.face_height, items, out_w, out_h, night_);
}

}  // namespace talvor
