// A panel file on the session: every window and canvas with its size and
// background, the gauges of the module this session runs installed in
// place, the others kept as placeholders saying why they do not run.
#include "emulator/panel/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/panel/panel_config.h"
#include "emulator/panel/panel_lookup.h"
#include "emulator/pictures/bmp.h"

namespace talvor {

namespace {

// Strips the directories (after either slash) and the last extension, but a name that starts with
// its only dot is kept whole. For example, "mods/Radio.DLL" gives "Radio".
std::string FileStem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && dot > 0) file.resize(dot);
  return file;
}

constexpr int kPlaceholderUnits = 64;  // a placeholder's side where the line gives none

}  // namespace

// Builds a lookup in which a module runs only when its lower-case file stem equals that of the
// loaded module. For example, a loaded ".../Radio.dll" makes a panel's "radio.gau" run.
void Session::LoadPanel(const std::string& panel_path) {
  const PanelConfig config = ReadPanelConfig(panel_path);
  // Without a lookup, the gauges named like this session's module run.
  PanelModules modules;
  modules.module_path = impl_->module->path();
  const std::string loaded = Lower(FileStem(impl_->module->path()));
  std::set<std::string> seen;
  for (const PanelWindowConfig& w : config.windows) {
    for (const PanelGauge& g : w.gauges) {
      // Each module is listed once, regardless of case, with the first gauge line that names it.
      if (!seen.insert(Lower(g.module)).second) continue;
      ModuleLookup m;
      m.name = g.module;
      m.line = g.line;
      m.runs = Lower(FileStem(g.module)) == loaded;
      if (!m.runs) m.why_not = "not the module this session runs (" + impl_->module->path() + ")";
      modules.modules.push_back(m);
    }
  }
  LoadPanel(config, modules);
}

void Session::LoadPanel(const PanelConfig& config, const PanelModules& modules) { impl_->TakePanel(*this, config, modules, false); }

void Session::ReplacePanel(const PanelConfig& config, const PanelModules& modules) {
  impl_->TakePanel(*this, config, modules, true);
}

// Every window and instance is first built into locals. Because a throw below happens before any
// member is touched, a failing panel leaves the session as it was. The session then takes all of
// the result at the end.
void Session::Impl::TakePanel(Session& self, const PanelConfig& config, const PanelModules& modules, bool replace) {
  Impl& s = *this;
  std::vector<std::string> warnings = config.Warnings();
  // The returned window is discarded; config.main is what the session keeps.
  config.MainWindow();  // throws for a file without windows
  std::vector<WindowState> windows;
  std::vector<GaugeInstance> made;
  // Only gauges whose module is unlisted or not running are counted here. Each such module later
  // gets one summary warning instead of one warning per line.
  std::map<std::string, int> placeholders_of;  // module name (lower case) -> gauges not running
  const std::vector<std::string> names = self.GaugeNames();

  for (size_t wi = 0; wi < config.windows.size(); ++wi) {
    const PanelWindowConfig& c = config.windows[wi];
    WindowState w;
    w.panel_file = config.path;
    PanelWindow& info = w.info;
    info.title = c.title;
    info.name = c.Name();
    info.ident = c.ident;
    info.canvas = c.kind == PanelWindowConfig::Kind::kCanvas;
    info.visible = c.visible;
    info.created = c.created;
    info.position = c.position;
    info.has_window_pos = c.has_window_pos;
    info.has_window_size = c.has_window_size;
    info.pos_x = c.pos_x;
    info.pos_y = c.pos_y;
    info.size_x = c.size_x;
    info.size_y = c.size_y;
    info.background_rgb = c.background_rgb;
    info.line = c.line;

    // The picture's pixels: the bitmap's, else pixel_size, else size_mm 1:1.
    int bw = 0, bh = 0;
    // A bitmap that is found but unreadable falls back to a size of 0, so the window's size then
    // comes from pixel_size or size_mm.
    if (!c.file.empty()) {
      const std::string found = FindNoCase(config.folder, c.file);
      if (found.empty()) {
        warnings.push_back(config.path + ":" + std::to_string(c.file_line) + ": background bitmap '" + Quoted(c.file) +
                           "' not found in the panel folder; [" + c.section + "] is drawn in its background_color");
      } else if (!BmpFileSize(found, &bw, &bh)) {
        warnings.push_back(config.path + ":" + std::to_string(c.file_line) + ": background bitmap " + found +
                           " has no bitmap header this emulator reads (or is over " +
                           std::to_string(PanelLimits::kSide) + " pixels a side); [" + c.section +
                           "] is drawn in its background_color");
        bw = bh = 0;
      } else {
        info.picture = found;
        w.picture_line = c.file_line;
      }
    }
    if (!c.night_file.empty()) {
      const std::string found = FindNoCase(config.folder, c.night_file);
      if (found.empty()) {
        warnings.push_back(config.path + ":" + std::to_string(c.night_file_line) + ": night bitmap '" +
                           Quoted(c.night_file) + "' not found in the panel folder");
      } else {
        info.night_picture = found;
        w.night_picture_line = c.night_file_line;
      }
    }
    // Units and pixels give the scale from gauge units to pixels. For example, size_mm 200 x 0
    // with a 400 x 300 bitmap gives a height of round(200 * 300 / 400) = 150 units, and sx = sy =
    // 2. With no units, the units equal the pixels.
    int uw = c.width, uh = c.height;  // size_mm: the gauges' units
    int pw = 0, ph = 0;
    if (bw > 0) {
      pw = bw;
      ph = bh;
    } else if (c.pixel_width > 0) {
      pw = c.pixel_width;
      ph = c.pixel_height;
    }
    if (pw > 0) {
      if (uw == 0) {
        uw = pw;
        uh = ph;
      } else if (uh == 0) {
        uh = std::max(1, static_cast<int>(std::lround(static_cast<double>(uw) * ph / pw)));
      }
    } else {
      pw = uw;  // 1:1; 0 leaves the extent of the gauges
      ph = uh;
    }
    // With no units or no pixels the scale is 1. sy falls back to sx when either vertical size is
    // 0.
    const double sx = uw > 0 && pw > 0 ? static_cast<double>(pw) / uw : 1.0;
    const double sy = uh > 0 && ph > 0 ? static_cast<double>(ph) / uh : sx;
    // A size of 0 stays 0 here, and WindowInfo later replaces it with the extent of the window's
    // gauges and placeholders.
    info.width = pw;
    info.height = ph;

    const auto px = [](double v, double scale) { return static_cast<int>(std::lround(v * scale)); };
    for (const PanelGauge& pg : c.gauges) {
      const std::string where = config.path + ":" + std::to_string(pg.line) + ": ";
      const ModuleLookup* lookup = modules.Of(pg.module);
      // A null header means the module was not looked up, does not run, or has no gauge of that
      // name; each of these becomes a placeholder.
      GAUGEHDR* header = lookup != nullptr && lookup->runs ? s.FindGauge(pg.gauge) : nullptr;
      if (header == nullptr) {
        PlaceholderInfo p;
        p.module = pg.module;
        p.gauge = pg.gauge;
        p.window = static_cast<int>(wi);
        p.x = px(pg.x, sx);
        p.y = px(pg.y, sy);
        // A missing height takes the width, so the placeholder is square. For example, with a
        // width of 100 units and sx = 2, both sides become 200 pixels; with no size given, both
        // sides are 64 units scaled.
        p.width = std::max(1, px(pg.width > 0 ? pg.width : kPlaceholderUnits, sx));
        p.height = std::max(1, px(pg.height > 0 ? pg.height : pg.width > 0 ? pg.width : kPlaceholderUnits, sy));
        p.line = pg.line;
        // Placeholders are clamped to the same ±2^24 bound that makes real gauges throw below.
        p.x = std::clamp(p.x, -(1 << 24), 1 << 24);
        p.y = std::clamp(p.y, -(1 << 24), 1 << 24);
        p.parameter = pg.parameter;
        // For a running module, each missing gauge gets its own warning, naming the nearest gauge
        // when there is one.
        if (lookup != nullptr && lookup->runs) {
          const std::string nearest = NearestGaugeName(pg.gauge, names);
          p.why = "no gauge '" + Quoted(pg.gauge) + "' in " + FileStem(s.module->path()) +
                  (nearest.empty() ? "" : "; the nearest is '" + nearest + "'");
          warnings.push_back(where + p.why);
        } else {
          p.why = lookup != nullptr ? lookup->why_not : "not looked up";
          ++placeholders_of[Lower(pg.module)];
        }
        w.placeholders.push_back(std::move(p));
        continue;
      }
      try {
        // The instance is made in window units and then scaled to pixels. This is why the pixel
        // limits below are checked only after scaling.
        GaugeInstance g = s.MakeInstance(*s.module, header, pg.gauge, pg.x, pg.y, pg.width, pg.height);
        // Placed in the window's units, drawn in its pixels.
        InstanceInfo& i = g.info;
        i.x = px(i.x, sx);
        i.y = px(i.y, sy);
        i.width = std::max(1, px(i.width, sx));
        i.height = std::max(1, px(i.height, sy));
        constexpr int kMaxGaugePixels = 16384;
        if (i.width > kMaxGaugePixels || i.height > kMaxGaugePixels) {
          throw std::invalid_argument("gauge '" + pg.gauge + "' drawn " + std::to_string(i.width) + "x" +
                                      std::to_string(i.height) + " pixels: a gauge is drawn at most " +
                                      std::to_string(kMaxGaugePixels) + " pixels a side");
        }
        constexpr int kMaxPanelPixels = 1 << 24;  // as AddGauge keeps them
        if (std::abs(i.x) > kMaxPanelPixels || std::abs(i.y) > kMaxPanelPixels) {
          throw std::invalid_argument("gauge '" + pg.gauge + "' placed at (" + std::to_string(i.x) + ", " +
                                      std::to_string(i.y) + ") pixels: positions are kept within " +
                                      std::to_string(kMaxPanelPixels));
        }
        i.window = static_cast<int>(wi);
        i.line = pg.line;
        i.parameter = pg.parameter;
        made.push_back(std::move(g));
      } catch (const std::invalid_argument& e) {
        throw PanelError(where + e.what());
      } catch (const std::runtime_error& e) {
        // The module or its bitmaps are at fault, not the panel file: a
        // runtime error still, named with the line that placed the gauge.
        throw std::runtime_error(where + e.what());
      }
    }
    windows.push_back(std::move(w));
  }
  // Each module with placeholders gets one warning, placed at the line where it was first named.
  for (const ModuleLookup& m : modules.modules) {
    const auto n = placeholders_of.find(Lower(m.name));
    if (n == placeholders_of.end()) continue;
    warnings.push_back(config.path + ":" + std::to_string(m.line) + ": " + m.why_not + "; its " +
                       std::to_string(n->second) + (n->second == 1 ? " gauge is" : " gauges are") +
                       " drawn as placeholders");
  }
  // Warnings are ordered by the number after the last colon before the first ": ". For example,
  // "C:/p.cfg:12: ..." sorts as 12, and a text without digits there sorts as 0. A stable sort
  // keeps warnings on the same line in the order they were added.
  std::stable_sort(warnings.begin(), warnings.end(), [](const std::string& a, const std::string& b) {
    const auto line = [](const std::string& t) {
      const size_t colon = t.rfind(':', t.find(": "));
      return colon == std::string::npos ? 0 : std::atoi(t.c_str() + colon + 1);
    };
    return line(a) < line(b);
  });
  for (const std::string& w : warnings) std::cerr << "talvor-panel: warning: " << w << "\n";

  // Nothing above changed the session: it takes the panel whole.
  if (replace) {
    // As at a session's end for the gauges; the host's state stays.
    s.mouse = MouseCapture{};
    // The old instances get the pre-kill and post-kill services before they are dropped, and the
    // capture is reset first so that no removed area stays captured.
    for (GaugeInstance& g : s.instances) {
      s.Service(g, kServicePreKill);
      s.Service(g, kServicePostKill);
    }
    s.instances.clear();
  }
  // Gauges placed before the panel (AddGauge) stay, on its main panel.
  for (GaugeInstance& g : s.instances) g.info.window = config.main;
  s.windows = std::move(windows);
  s.main_window = config.main;
  s.panel_warnings = std::move(warnings);
  // Instances are installed only after every gauge of the panel was made and the new windows are
  // in place, so a failure above installs none.
  for (GaugeInstance& g : made) s.Install(std::move(g));
}

std::vector<std::string> Session::PanelWarnings() const { return impl_->panel_warnings; }

// An index outside the panel throws out_of_range and names the window count.
WindowState& Session::Impl::WindowAt(int window) {
  if (window < 0 || static_cast<size_t>(window) >= windows.size()) {
    throw std::out_of_range("no window " + std::to_string(window) + " (the panel has " +
                            std::to_string(windows.size()) + ")");
  }
  return windows[static_cast<size_t>(window)];
}

// A width or height that is not positive is replaced by the right or bottom extent of the window's
// instances and placeholders, with a minimum of 1. For example, a gauge at x 10 that is 50 wide
// and a placeholder at x 100 that is 64 wide give a width of 164.
PanelWindow Session::Impl::WindowInfo(int window) const {
  PanelWindow w = const_cast<Impl*>(this)->WindowAt(window).info;
  if (w.width <= 0 || w.height <= 0) {
    int right = 0, bottom = 0;
    for (const GaugeInstance& g : instances) {
      if (g.info.window != window) continue;
      right = std::max(right, g.info.x + g.info.width);
      bottom = std::max(bottom, g.info.y + g.info.height);
    }
    for (const PlaceholderInfo& p : windows[static_cast<size_t>(window)].placeholders) {
      right = std::max(right, p.x + p.width);
      bottom = std::max(bottom, p.y + p.height);
    }
    if (w.width <= 0) w.width = std::max(1, right);
    if (w.height <= 0) w.height = std::max(1, bottom);
  }
  return w;
}

PanelWindow Session::Window() const { return impl_->WindowInfo(impl_->main_window); }
int Session::WindowCount() const { return static_cast<int>(impl_->windows.size()); }
PanelWindow Session::WindowAt(int window) const { return impl_->WindowInfo(window); }
int Session::MainWindow() const { return impl_->main_window; }

// The placeholders of all windows are joined in window order, and each one keeps its own window
// index.
std::vector<PlaceholderInfo> Session::Placeholders() const {
  std::vector<PlaceholderInfo> out;
  for (const WindowState& w : impl_->windows) out.insert(out.end(), w.placeholders.begin(), w.placeholders.end());
  return out;
}

}  // namespace talvor
