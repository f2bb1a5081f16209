/*
 * Collects warnings about a panel configuration, starting from the notes gathered while it was
 * read. For each window it checks the title and background bitmap, and works out the window's
 * extent so that gauge positions can be tested against it. For each gauge it reports module lookup
 * problems once per module and names no gauge in the given list matches. The notes are finally
 * sorted by file and line.
 */
#include "emulator/panel/panel_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "emulator/files/files.h"
#include "emulator/files/text.h"
#include "emulator/pictures/bmp.h"

namespace talvor {

std::vector<PanelNote> CheckPanel(const PanelConfig& config, const PanelModules& modules,
                                  const std::vector<std::string>& names, bool gauges_given) {
  std::vector<PanelNote> notes = config.notes;
  const auto note = [&](const std::string& file, int line, const std::string& text, bool missing) {
    notes.push_back({file, line, text, missing});
  };
  const std::string& file = config.path;
  const std::set<std::string> known(names.begin(), names.end());
  std::set<std::string> modules_told;
  for (const PanelWindowConfig& w : config.windows) {
    // Only created windows of the plain window kind are expected to have a title.
    if (w.kind == PanelWindowConfig::Kind::kWindow && w.created && w.title.empty()) {
      note(file, w.line, "[" + w.section + "] has no title in [Window Titles]: the simulator's window menu does not list it",
           false);
    }
    // The window in its size_mm units: from the bitmap's proportions where one number is given.
    int uw = w.width, uh = w.height;
    if (!w.file.empty()) {
      const std::string found = FindNoCase(config.folder, w.file);
      int bw = 0, bh = 0;
      if (found.empty()) {
        note(file, w.file_line, "background bitmap '" + Quoted(w.file) + "' is not in the panel folder", true);
      } else if (BmpFileSize(found, &bw, &bh)) {
        if (uw == 0) {
          uw = bw;
          uh = bh;
        } else if (uh == 0) {
          // The bitmap's aspect fills in the missing height: a width of 200 with a 400x300 bitmap
          // gives 150.
          uh = static_cast<int>(std::lround(static_cast<double>(uw) * bh / bw));
        }
      }
    }
    // Pixel sizes are used only when neither size_mm nor a bitmap gave a width.
    if (uw == 0 && w.pixel_width > 0) {
      uw = w.pixel_width;
      uh = w.pixel_height;
    }
    for (const PanelGauge& g : w.gauges) {
      // When the window's extent is still unknown, gauge positions go unchecked.
      if (uw > 0 && uh > 0) {
        // A gauge with no size counts as 1x1 here: in a 100x80 window, one at 100,10 has its x at
        // or beyond the width, so it lies wholly outside.
        const int right = g.x + std::max(g.width, 1), bottom = g.y + std::max(g.height, 1);
        const bool wholly = right <= 0 || bottom <= 0 || g.x >= uw || g.y >= uh;
        // This test uses the real size, so a gauge with no size only reaches outside when x or y
        // is negative.
        const bool partly = g.x < 0 || g.y < 0 || g.x + g.width > uw || g.y + g.height > uh;
        if (wholly || partly) {
          note(file, g.line,
               "gauge '" + Quoted(g.gauge) + "' at " + std::to_string(g.x) + "," + std::to_string(g.y) +
                   (wholly ? " lies outside " : " reaches outside ") + "[" + w.section + "] (" + std::to_string(uw) +
                   "x" + std::to_string(uh) + ")",
               wholly);
        }
      }
      const ModuleLookup* m = modules.Of(g.module);
      if (m == nullptr) continue;
      // Module notes are given once per module name, ignoring case, at the line of its first
      // gauge.
      if (modules_told.insert(Lower(g.module)).second) {
        if (m->case_differs) {
          note(file, g.line,
               "module '" + Quoted(g.module) + "' is found as " + m->path +
                   ", its name in another case (Windows does not mind; other systems do)",
               false);
        }
        // A module that was not found gets its reason, with the flag taken from gauges_given.
        if (m->path.empty()) note(file, g.line, m->why_not, gauges_given);
      }
      // An empty name list turns this check off.
      if (m->runs && !known.empty() && known.count(g.gauge) == 0) {
        const std::string nearest = NearestGaugeName(g.gauge, names);
        note(file, g.line,
             "no gauge '" + Quoted(g.gauge) + "' in " + m->path +
                 (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?"),
             true);
      }
    }
  }
  // The sort is stable, so notes on the same line keep the order they were added in.
  std::stable_sort(notes.begin(), notes.end(), [](const PanelNote& a, const PanelNote& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return notes;
}

}  // namespace talvor
