// Following files that a build or an editor rewrites: when they have changed
// and settled.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace talvor {

// The poll behind both watches: `stamp` says what the files look like now
// ("" while they are missing, which is never taken up).
class FileWatch {
 public:
  FileWatch(std::function<std::string()> stamp, std::chrono::milliseconds interval);

  // One poll of the files, when one is due: true when they changed and then
  // stayed the same for a poll, in a state not tried yet.
  bool Poll(std::chrono::steady_clock::time_point now);
  // The files as they are now count as tried: after a load made otherwise
  // than through Poll, or when which files are followed changed.
  void Taken();

 private:
  std::function<std::string()> stamp_;
  std::chrono::milliseconds interval_;
  // What the files looked like at the latest poll, and when they were last
  // loaded (or failed to load).
  std::string seen_;
  std::string tried_;
  std::chrono::steady_clock::time_point next_{};
};

// A module file and, for a shared object, its bitmap folder.
class ModuleWatch {
 public:
  ModuleWatch(std::string path, std::chrono::milliseconds interval);
  ModuleWatch(const ModuleWatch&) = delete;
  ModuleWatch& operator=(const ModuleWatch&) = delete;

  const std::string& path() const { return path_; }
  bool Poll(std::chrono::steady_clock::time_point now) { return watch_.Poll(now); }
  // Counts a reload that took; how many have.
  int Reloaded() { return ++reloads_; }

 private:
  std::string path_;
  FileWatch watch_;
  int reloads_ = 0;
};

// A panel file and the files it read: those an alias= led through, and the
// windows' background bitmaps. The first must be there to be taken up.
class PanelWatch {
 public:
  PanelWatch(std::vector<std::string> files, std::chrono::milliseconds interval);
  PanelWatch(const PanelWatch&) = delete;
  PanelWatch& operator=(const PanelWatch&) = delete;

  bool Poll(std::chrono::steady_clock::time_point now) { return watch_.Poll(now); }
  // After a load (or a failed one): the files that panel read, as they are now.
  void Follow(std::vector<std::string> files);
  void Taken() { watch_.Taken(); }

 private:
  std::vector<std::string> files_;
  FileWatch watch_;
};

// The local time as HH:MM:SS, as the page's news says when.
std::string LocalTimeText();

}  // namespace talvor
