// talvor-panel's host: loads a gauge module through its binary interface and
// drives it as the simulator's panel system does. Tests, the command line,
// scenarios and the previewer all work through a Session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/pictures/image.h"
#include "emulator/panel/module_output.h"
#include "emulator/panel/own_tokens.h"
#include "emulator/panel/panel_host.h"

struct GAUGEHDR;

namespace talvor {

struct PanelConfig;
struct PanelModules;

// What one element shows after the latest update, by its place in drawing
// order (1 = the root).
struct ElementState {
  uint32_t kind = 0;          // host element kind (0 static .. 4 slider)
  uint32_t bitmap_id = 0;
  double value = 0;           // the callback's result (or the source's), before failures
  bool drawn = true;          // false when hidden: failure action 3, or an icon frame out of range
  std::optional<int> frame;   // icons: the frame drawn (after failure action 2), nullopt when hidden
  uint32_t failure_action = 0;  // the failure action applied (0 none, 2 as if 0, 3 not drawn)
  double value_x = 0;         // sliders: the horizontal value (`value` is the vertical one)
  double x = 0, y = 0;        // face pixels where it is drawn: top-left, or a needle's pivot
  double angle = 0;           // needles: radians, clockwise on screen from pointing right
};

// Where an instance sits on the panel.
struct InstanceInfo {
  std::string gauge;          // the gauge name
  int x = 0, y = 0;           // its window's pixels
  int width = 0, height = 0;  // drawn size in its window's pixels
  int face_width = 0, face_height = 0;  // the root bitmap's size
  int window = 0;             // the window it sits in (see Windows())
  int line = 0;               // the panel file's line that placed it; 0 when none did
  std::string parameter;      // the gauge line's parameter field, as written
};

// A gauge line whose gauge does not run here: another module's, one not
// found or not of our interface, a name the module lacks. Drawn as its
// rectangle outlined and labelled module!Gauge.
struct PlaceholderInfo {
  std::string module, gauge;  // as written
  std::string why;            // why it does not run
  int window = 0;
  int x = 0, y = 0, width = 0, height = 0;  // its window's pixels
  int line = 0;
  std::string parameter;
};

// A panel window (or a virtual cockpit's canvas) the gauges sit in.
struct PanelWindow {
  std::string title;
  int width = 0, height = 0;        // pixels; 0: the extent of the gauges
  uint32_t background_rgb = 0x000000;  // 0xRRGGBB
  std::string name;                 // "Window00", "VCockpit01"; "" for a panel made by AddGauge
  std::string ident;
  bool canvas = false;              // a virtual cockpit's canvas
  bool visible = true;              // open when the simulator starts
  bool created = true;              // false: after a gap in the numbering, never created
  int position = 0;                 // 0..8, the 3 x 3 grid of screen anchors
  bool has_window_pos = false, has_window_size = false;
  double pos_x = 0, pos_y = 0, size_x = 0, size_y = 0;  // fractions of the screen
  std::string picture;              // the background bitmap found ("" for none)
  std::string night_picture;
  int line = 0;                     // the section's line
};

class Session : public PanelHost {
 public:
  // Loads the module file (a .so on Linux, the .gau under Windows) and writes
  // the host's function table into it. Throws std::runtime_error with a clear
  // message when the file is missing or is not a gauge module.
  explicit Session(const std::string& module_path);
  // With `private_copy`, from a private copy of the file (see ModuleFile), so
  // that a build rewriting it cannot disturb the module running.
  Session(const std::string& module_path, bool private_copy);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Swaps in a rebuilt module (loaded from a private copy of `module_path`)
  // under the same panel: the host's variables, failures, clocks, lighting
  // and update count stay; the old module's gauges are killed and it is
  // unloaded, and every instance is made afresh from the new one in the same
  // place, its state starting anew. Throws std::runtime_error, with the old
  // module still running untouched, when the file does not load as a gauge
  // module, lacks a gauge the panel shows, or changes the size of a face.
  void ReloadModule(const std::string& module_path) override;

  // A bitmap of the module, decoded (the first frame of an icon's: id + frame).
  Raster DecodedBitmap(uint32_t id);

  // $TALVOR_MODULE if set, else the module of this build.
  static std::string DefaultModulePath();
  // The folder of the running program.
  static std::string ProgramDir();

  // Names of the module's gauges, in Linkage order.
  std::vector<std::string> GaugeNames() const override;
  // The module's header for a gauge name (whether or not it is on the panel),
  // as the host reads it; throws for an unknown name.
  const GAUGEHDR* GaugeHeader(const std::string& name) const;
  // The same header's records as data.
  GaugeRecords Records(const std::string& gauge) const override;
  // What a gauge line naming `name` without a size would give: width and
  // height in its window's units, and the face's pixels. Throws for an
  // unknown name or a face that does not decode.
  GaugeSize DefaultSize(const std::string& name) const override;

  // Creates an instance of the named gauge (services 2, 3, 4, 5) at panel
  // position (x, y), drawn w x h panel pixels (0 = the default width and the
  // face's aspect). Returns the instance's index. Throws for an unknown name,
  // listing the module's names.
  int AddGauge(const std::string& name, int x = 0, int y = 0, int w = 0, int h = 0);
  // Reads a panel file and creates the gauges of every window and canvas:
  // those of the module this session runs live, the others as placeholders
  // (one warning a module on stderr, saying why).
  void LoadPanel(const std::string& panel_path);
  // The same from a panel read already, its modules looked up (see
  // panel_lookup.h): gauges of the modules marked as running are served by
  // this session's module.
  void LoadPanel(const PanelConfig& config, const PanelModules& modules);
  // The panel's gauges replaced by those of another panel (or of the same
  // file edited): the old instances are killed as at a session's end, the
  // new ones made afresh; the host's variables, failures, clocks and update
  // count stay. Checked whole first: a panel that cannot be placed leaves
  // the old one running (PanelError, std::runtime_error).
  void ReplacePanel(const PanelConfig& config, const PanelModules& modules) override;
  // The warnings loading the panel gave, as "file:line: text".
  std::vector<std::string> PanelWarnings() const override;
  // Instance index of the first instance of `gauge`; throws when there is none.
  int Instance(const std::string& gauge) const override;
  int InstanceCount() const override;
  InstanceInfo Info(int instance) const override;
  // The main panel's window.
  PanelWindow Window() const override;
  // Every window and canvas of the panel (one, the main, without a panel file).
  int WindowCount() const override;
  PanelWindow WindowAt(int window) const override;
  int MainWindow() const override;
  std::vector<PlaceholderInfo> Placeholders() const override;

  // Host variables, by token.
  void Set(uint32_t token, double value) override;
  double Get(uint32_t token) const override;
  // Host failures, by key (2 engine, 3 pitot-static, 6 airspeed, 20 electrical panel, 21 avionics).
  void SetFailure(uint32_t key, bool on) override;
  bool FailureHolds(uint32_t key) const override;

  // The host's clocks: local time of day hh:mm:ss, UTC = local - offset.
  // They start from the machine's clock and advance 1/18 s per update
  // (simulated time, whatever the sim rate).
  void SetTime(int hours, int minutes, int seconds, double utc_offset_hours = 0.0) override;
  // The same, `ticks` updates (1/18 s each) past the second: where a clock
  // that ran on stood, so that its seconds turn at the same updates.
  void SetTime(int hours, int minutes, int seconds, double utc_offset_hours, int ticks);
  // The GPS record ("FS2002 GPS DATA"): ground speed in m/s; absent (the
  // name binds to null) while UpdateCount() < update; its size field.
  void SetGroundSpeed(double metres_per_second) override;
  double GroundSpeed() const override;
  void SetGpsAbsentUntil(uint64_t update);
  void SetGpsSizeField(uint32_t size);

  // The folder "Sound\..." names resolve against: $TALVOR_SOUND_DIR, else
  // Sound/ beside the running program.
  static std::string DefaultSoundDir();
  void SetSoundDir(const std::string& dir) override;
  std::string SoundDir() const override;

  // n update cycles (each followed by a draw: services 10 and 11), 18 to the
  // simulated second; the host's clocks advance with them.
  void Run(int n = 1) override;
  uint64_t UpdateCount() const override;
  // The count as if `n` updates had run: a session taking up from one that
  // ran on (its events and sounds stamped as there).
  void SetUpdateCount(uint64_t n);

  // The element at `index` (1-based, drawing order) of an instance, as of the
  // latest update.
  ElementState Element(const std::string& gauge, int index) const;
  int ElementCount(const std::string& gauge) const;
  ElementState Element(int instance, int index) const override;
  int ElementCount(int instance) const override;

  // Mouse, in face pixels of the gauge (whatever its drawn size).
  // Click: button down (the click call), then up.
  void Click(const std::string& gauge, int x, int y);
  // Button down at (x, y) and held for n updates: the click, then a repeat
  // at every update where the area asks for repeats.
  void Hold(const std::string& gauge, int x, int y, int n);
  // Button down at (x1, y1), moved in `steps` equal steps to (x2, y2) (a drag
  // call at each move where the area asks for drags), then up.
  void Drag(const std::string& gauge, int x1, int y1, int x2, int y2, int steps);
  // What a rest of the pointer at (x, y) shows: the tooltip text with its
  // inserts filled, else the help text, else "".
  std::string TooltipAt(const std::string& gauge, int x, int y);
  // The cursor id of the area under (x, y), -1 for none.
  int CursorAt(const std::string& gauge, int x, int y) const;
  std::string TooltipAt(int instance, int x, int y) override;
  int CursorAt(int instance, int x, int y) const override;

  // The button as a pointer device drives it, in face pixels of the
  // instance pressed (moves may leave it). While it is down, every update
  // first sends the repeat call where the area asks for repeats, once
  // `repeat_after` updates have passed since the press (a person's click
  // lasts a few updates and must stay one click).
  void MouseDown(int instance, int x, int y, int repeat_after = 0) override;
  void MouseMove(int x, int y) override;
  void MouseUp() override;
  bool MouseIsDown() const override;

  // What the module sent since the last call of each.
  std::vector<SentEvent> TakeEvents() override;
  std::vector<PlayedSound> TakeSounds() override;

  // The main panel (or one window, or one instance) drawn as of the latest
  // update, at a scale: its background bitmap stretched over it (at night
  // its night bitmap, else the day one dimmed), placeholders, the gauges.
  Raster RenderPanel(double scale = 1.0) override;
  Raster RenderWindow(int window, double scale = 1.0);
  // What a screen of width x height shows: the main panel where its
  // position puts it (scaled down to fit), and the windows `open` (by index)
  // over it at their window_pos and window_size, else by their position.
  Raster RenderScreen(int width, int height, const std::vector<int>& open);
  Raster RenderGauge(const std::string& gauge, double scale = 1.0);
  Raster RenderInstance(int instance, double scale = 1.0) override;
  // Night lighting: elements without the bright image flag are dimmed.
  void SetNight(bool night) override;
  bool Night() const override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Writes a raster as PNG; throws std::runtime_error on failure, leaving no
// partial file at `path`.
void WritePng(const Raster& raster, const std::string& path);

}  // namespace talvor
