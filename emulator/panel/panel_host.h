// What a panel host offers those who drive it from outside the module's own
// calls: the previewer, the recorder, the aircraft. A Session is one (the
// module in this process); the previewer's worker link is another (the
// module in a process of its own, so that its crash or hang is not ours).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emulator/panel/module_output.h"
#include "emulator/pictures/image.h"
#include "host/records.h"

namespace talvor {

struct ElementState;
struct InstanceInfo;
struct PanelConfig;
struct PanelModules;
struct PanelWindow;
struct PlaceholderInfo;

// What a gauge's records say, as data: its elements in drawing order and its
// mouse list (end entry included), readable with ReadMouseList. Function
// fields are not callable here: a mouse function is null, a tooltip entry
// points at the text kept in `texts`.
struct GaugeRecords {
  struct Element {
    uint32_t kind = 0;
    uint32_t bitmap_id = 0;
    uint32_t image_flags = 0;
    double pivot_x = 0, pivot_y = 0;  // needles: the bitmap's pivot
    std::vector<std::pair<uint32_t, uint32_t>> failures;  // key, action
  };
  std::vector<Element> elements;
  std::vector<MOUSERECT> mouse;
  std::deque<std::string> texts;  // a deque: entries point into it

  GaugeRecords() = default;
  GaugeRecords(const GaugeRecords& other) { *this = other; }
  GaugeRecords& operator=(const GaugeRecords& other);
  GaugeRecords(GaugeRecords&&) = default;
  GaugeRecords& operator=(GaugeRecords&&) = default;
  // Reads a module's header (its elements and mouse list).
  static GaugeRecords Of(const GAUGEHDR* header, const std::string& gauge);
};

class PanelHost {
 public:
  virtual ~PanelHost() = default;

  struct GaugeSize {
    int width = 0, height = 0;
    int face_width = 0, face_height = 0;
  };

  // The module and the panel (see Session for each).
  virtual std::vector<std::string> GaugeNames() const = 0;
  virtual GaugeSize DefaultSize(const std::string& name) const = 0;
  virtual GaugeRecords Records(const std::string& gauge) const = 0;
  virtual int Instance(const std::string& gauge) const = 0;
  virtual int InstanceCount() const = 0;
  virtual InstanceInfo Info(int instance) const = 0;
  virtual PanelWindow Window() const = 0;
  virtual int WindowCount() const = 0;
  virtual PanelWindow WindowAt(int window) const = 0;
  virtual int MainWindow() const = 0;
  virtual std::vector<PlaceholderInfo> Placeholders() const = 0;
  virtual std::vector<std::string> PanelWarnings() const = 0;
  virtual void ReloadModule(const std::string& module_path) = 0;
  virtual void ReplacePanel(const PanelConfig& config, const PanelModules& modules) = 0;

  // The host's state.
  virtual void Set(uint32_t token, double value) = 0;
  virtual double Get(uint32_t token) const = 0;
  virtual void SetFailure(uint32_t key, bool on) = 0;
  virtual bool FailureHolds(uint32_t key) const = 0;
  virtual void SetTime(int hours, int minutes, int seconds, double utc_offset_hours = 0.0) = 0;
  virtual void SetGroundSpeed(double metres_per_second) = 0;
  virtual double GroundSpeed() const = 0;
  virtual void SetSoundDir(const std::string& dir) = 0;
  virtual std::string SoundDir() const = 0;
  virtual void SetNight(bool night) = 0;
  virtual bool Night() const = 0;

  // Updates and what they gave.
  virtual void Run(int n = 1) = 0;
  virtual uint64_t UpdateCount() const = 0;
  virtual ElementState Element(int instance, int index) const = 0;
  virtual int ElementCount(int instance) const = 0;
  virtual std::vector<SentEvent> TakeEvents() = 0;
  virtual std::vector<PlayedSound> TakeSounds() = 0;

  // The pointer.
  virtual std::string TooltipAt(int instance, int x, int y) = 0;
  virtual int CursorAt(int instance, int x, int y) const = 0;
  virtual void MouseDown(int instance, int x, int y, int repeat_after = 0) = 0;
  virtual void MouseMove(int x, int y) = 0;
  virtual void MouseUp() = 0;
  virtual bool MouseIsDown() const = 0;

  // Pictures.
  virtual Raster RenderPanel(double scale = 1.0) = 0;
  virtual Raster RenderInstance(int instance, double scale = 1.0) = 0;

  // A module running elsewhere: why it stopped answering (its crash or
  // hang, with the call it was in), "" while it runs. Until a module is
  // taken up again the last state stays readable and what changes the host
  // is kept for the next one.
  virtual std::string ModuleFault() const { return {}; }
  // Ends the module's process now, from any thread (the previewer's end).
  virtual void Abandon() {}
};

}  // namespace talvor
