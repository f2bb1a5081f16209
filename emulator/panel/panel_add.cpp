#include "emulator/panel/panel_add.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/pictures/bmp.h"
#include "emulator/panel/panel_lookup.h"

namespace talvor {

namespace {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool Meets(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

constexpr int kGap = 20;      // between gauges, and around them in a window of their own
constexpr int kRowWidth = 1280;  // a new window's rows are filled up to this width
constexpr int kStep = 4;      // the grid places in an existing window are tried on
// A gauge of another module whose size the line leaves to the gauge: taken as this big a side.
constexpr int kUnknownSide = 64;

// A module name as a gauge line writes it, folder and extension aside.
std::string ModuleBase(const std::string& written) {
  const size_t slash = written.find_last_of("/\\");
  return Lower(slash == std::string::npos ? written : written.substr(slash + 1));
}

// A window's extent in its own units: size_mm, else the bitmap's, else pixel_size.
bool WindowSize(const PanelConfig& config, const PanelWindowConfig& w, int* width, int* height) {
  *width = w.width;
  *height = w.height;
  int bw = 0, bh = 0;
  const std::string bitmap = w.file.empty() ? "" : FindNoCase(config.folder, w.file);
  const bool has_bitmap = !bitmap.empty() && BmpFileSize(bitmap, &bw, &bh);
  if (*width == 0 && has_bitmap) {
    *width = bw;
    *height = bh;
  } else if (*width > 0 && *height == 0 && has_bitmap) {
    *height = static_cast<int>(std::lround(static_cast<double>(*width) * bh / bw));
  }
  if (*width == 0 && w.pixel_width > 0) {
    *width = w.pixel_width;
    *height = w.pixel_height;
  }
  return *width > 0 && *height > 0;
}

}  // namespace

PanelAddPlan PlanPanelAdd(const PanelConfig& config, PanelEdit& edit, const std::vector<GaugeToAdd>& gauges,
                          const PanelAddOptions& options) {
  PanelAddPlan plan;
  const std::string module = ModuleBase(options.module);
  std::vector<GaugeToAdd> wanted;
  for (const GaugeToAdd& g : gauges) {
    int found = 0;
    for (const PanelWindowConfig& w : config.windows) {
      for (const PanelGauge& p : w.gauges) {
        if (found == 0 && p.gauge == g.name && ModuleBase(p.module) == module) found = p.line;
      }
    }
    if (found != 0) {
      plan.present.emplace_back(g.name, found);
    } else {
      wanted.push_back(g);
    }
  }
  std::stable_sort(plan.present.begin(), plan.present.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  if (wanted.empty()) return plan;
  // Tallest first: rows then waste least.
  std::stable_sort(wanted.begin(), wanted.end(), [](const GaugeToAdd& a, const GaugeToAdd& b) { return a.height > b.height; });

  std::vector<std::pair<const GaugeToAdd*, Box>> placed;
  const bool fresh = options.window.empty() || Lower(options.window) == "new";
  if (fresh) {
    // Shelves: rows across, each as tall as its tallest gauge.
    const int x0 = options.at ? options.at->first : kGap, y0 = options.at ? options.at->second : kGap;
    int x = x0, y = y0, row = 0, right = 0;
    for (const GaugeToAdd& g : wanted) {
      if (x > x0 && x + g.width + kGap > std::max(kRowWidth, x0 + g.width + kGap)) {
        x = x0;
        y += row + kGap;
        row = 0;
      }
      placed.push_back({&g, {x, y, g.width, g.height}});
      x += g.width + kGap;
      right = std::max(right, x);
      row = std::max(row, g.height);
    }
    const int width = std::max(right, kGap), height = y + row + kGap;
    if (width > PanelLimits::kSide || height > PanelLimits::kSide || x0 < 0 || y0 < 0) {
      throw PanelError(config.path + ": --at " + std::to_string(x0) + "," + std::to_string(y0) +
                       " puts the gauges outside what a window can hold");
    }
    plan.section = edit.AddWindow(options.title, {{"size_mm", std::to_string(width) + "," + std::to_string(height)},
                                                  {"position", "7"},
                                                  {"visible", "1"}});
    plan.new_window = true;
  } else {
    const PanelWindowConfig& w = config.windows.at(static_cast<size_t>(config.FindWindow(options.window)));
    int width = 0, height = 0;
    if (!WindowSize(config, w, &width, &height)) {
      throw PanelError(config.path + ":" + std::to_string(w.line) + ": [" + w.section +
                       "] has no size_mm (nor a bitmap that gives its size): the gauges cannot be placed in it; "
                       "add them to a new window (--window new)");
    }
    std::vector<Box> taken;
    for (const PanelGauge& p : w.gauges) {
      int gw = p.width, gh = p.height;
      if (gw == 0 && ModuleBase(p.module) == module) {
        for (const GaugeToAdd& g : gauges) {
          if (g.name == p.gauge) {
            gw = g.width;
            gh = gh != 0 ? gh : g.height;
          }
        }
      }
      if (gw == 0) gw = gh != 0 ? gh : kUnknownSide;
      if (gh == 0) gh = gw;
      taken.push_back({p.x, p.y, gw, gh});
    }
    const int x0 = options.at ? options.at->first : 0, y0 = options.at ? options.at->second : 0;
    for (const GaugeToAdd& g : wanted) {
      std::optional<Box> spot;
      // The first place in reading order where it lies inside and meets no gauge (a gap kept around each).
      for (int y = y0; !spot && y + g.height <= height; y += kStep) {
        for (int x = x0; !spot && x + g.width <= width; x += kStep) {
          const Box b{x, y, g.width, g.height};
          const Box spaced{x - kGap / 2, y - kGap / 2, g.width + kGap, g.height + kGap};
          if (std::none_of(taken.begin(), taken.end(), [&](const Box& t) { return spaced.Meets(t); })) spot = b;
        }
      }
      if (!spot) {
        throw PanelError(config.path + ":" + std::to_string(w.line) + ": no room in [" + w.section + "] (" +
                         std::to_string(width) + "x" + std::to_string(height) + ") for " + options.module + "!" +
                         g.name + " (" + std::to_string(g.width) + "x" + std::to_string(g.height) +
                         ") beside its gauges" + (options.at ? " from --at onward" : "") +
                         "; add them to a new window (--window new)");
      }
      taken.push_back(*spot);
      placed.push_back({&g, *spot});
    }
    plan.section = w.section;
  }
  for (const auto& [g, box] : placed) {
    plan.gauge_lines.push_back(edit.AddGauge(plan.section, options.module + "!" + g->name, box.x, box.y,
                                             std::nullopt, std::nullopt));
  }
  // Lines added later push earlier ones down: each line's number in the bytes as they end up.
  for (size_t i = 0; i < plan.gauge_lines.size(); ++i) {
    for (size_t j = i + 1; j < plan.gauge_lines.size(); ++j) {
      if (plan.gauge_lines[j] <= plan.gauge_lines[i]) ++plan.gauge_lines[i];
    }
  }
  return plan;
}

}  // namespace talvor
