// Panel configuration files: the simulator's INI-like format naming each
// window's background, place and gauges. Read as the simulator reads them:
// every [WindowNN] and [VcockpitNN], gauges of any module, odd spacing, both
// comment styles, Latin-1, CRLF, CR or LF line ends, a UTF-8 byte-order mark.
// What the simulator would accept is never refused; what it would read
// differently from what a builder may expect is a note.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvor {

// A panel file that cannot be read: the message names the file and line.
class PanelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds a sane panel stays within; past them a file is refused naming the
// limit, so that the work stays proportional to a panel's size.
struct PanelLimits {
  static constexpr size_t kFileBytes = 8u << 20;
  static constexpr size_t kLineBytes = 4096;
  static constexpr int kWindows = 256;          // [WindowNN] and [VcockpitNN] sections together
  static constexpr int kGaugesPerWindow = 1024;
  static constexpr int kGauges = 8192;          // gauge lines in the whole file
  static constexpr int kSide = 8192;            // size_mm, pixel_size and a gauge's size, each side
  static constexpr int kPosition = 32768;       // a gauge's x and y, either sign
  static constexpr int kAliasHops = 8;          // [fltsim] alias= followed at most this often
};

// Something a reader of the file should know, at a line of it.
struct PanelNote {
  std::string file;
  int line = 0;
  std::string text;
  bool will_not_appear = false;  // the simulator will not show something the file names
  std::string Format() const { return file + ":" + std::to_string(line) + ": " + text; }
};

struct PanelGauge {
  std::string module;     // as written, without extension; may hold a folder ("Maker\eicas")
  std::string gauge;      // matched exactly, blanks and case included
  int number = 0;         // NN of gaugeNN
  int x = 0, y = 0;       // in the window's size_mm units
  int width = 0, height = 0;  // 0: the gauge's default width, the face's aspect
  std::string parameter;  // the field after the height, passed to the gauge as written
  int line = 0;           // where it was written
};

struct PanelWindowConfig {
  enum class Kind { kWindow, kCanvas };  // a 2D window, or a virtual cockpit's flat canvas
  Kind kind = Kind::kWindow;
  int number = 0;          // NN of [WindowNN] / [VcockpitNN]
  std::string section;     // the section's name as written
  int line = 0;            // the section's line
  std::string title;       // from [Window Titles]; "" when it has none
  int width = 0, height = 0;  // size_mm; 0 when absent (height also when one number is given)
  int size_line = 0;
  int pixel_width = 0, pixel_height = 0;  // pixel_size; 0 when absent
  std::string file;        // the day background bitmap, as written ("" for none)
  int file_line = 0;
  std::string night_file;  // the night bitmap, as written ("" for none)
  int night_file_line = 0;
  std::string texture;     // canvases: texture=$name
  uint32_t background_rgb = 0x000000;  // 0xRRGGBB
  int position = 0;        // 0..8: the 3 x 3 grid of screen anchors, 0 top left
  bool has_window_pos = false, has_window_size = false;
  double pos_x = 0, pos_y = 0;    // window_pos: fractions of the screen
  double size_x = 0, size_y = 0;  // window_size: fractions of the screen
  bool visible = true;
  std::string ident;       // a number or a name such as MAIN_PANEL
  bool created = true;     // false after a gap in the window numbers: the simulator never creates it
  std::vector<PanelGauge> gauges;  // in gaugeNN order; a repeated number keeps its first line
  // "Window03", "VCockpit01": how messages name it.
  std::string Name() const;
};

struct PanelConfig {
  std::string path;        // the file read (after following an alias)
  std::string folder;      // the panel folder: its bitmaps and modules are looked for there
  std::vector<std::string> aliases;  // files followed through [fltsim] alias=, first the one given
  std::vector<PanelWindowConfig> windows;  // windows by number, then canvases by number
  int main = -1;           // index of the main panel in `windows`
  std::vector<PanelNote> notes;  // in file order: keys, sections and values read otherwise than written
  uint32_t day_rgb = 0, night_rgb = 0, luminous_rgb = 0;  // [Color]; 0 when absent
  bool has_colors = false;

  // The main panel: the window with ident=MAIN_PANEL, else the one [Views]
  // names first, else the first visible window, else the first window, else
  // the first canvas. Throws PanelError when the file has none.
  const PanelWindowConfig& MainWindow() const;
  // A window or canvas by number ("2"), section ("Window02", "VCockpit01"),
  // title or ident, case aside. Throws PanelError listing the ones there are.
  int FindWindow(const std::string& which) const;
  // The notes as "file:line: text".
  std::vector<std::string> Warnings() const;
};

// Parses the text of a panel file; `file` names it in messages. An alias is
// not followed (there is no folder to follow it from).
PanelConfig ParsePanelConfig(const std::string& text, const std::string& file);
// Reads and parses a panel file, following [fltsim] alias= to the panel of
// another aircraft folder; throws PanelError when it cannot be read.
PanelConfig ReadPanelConfig(const std::string& path);

}  // namespace talvor
