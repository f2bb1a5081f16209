// Following a rebuilt module: when its files have changed and settled.
#pragma once

#include <chrono>
#include <string>

namespace talvor {

class ModuleWatch {
 public:
  ModuleWatch(std::string path, std::chrono::milliseconds interval);

  const std::string& path() const { return path_; }
  // One poll of the files, when one is due: true when they changed and then
  // stayed the same for a poll, in a state not tried yet.
  bool Poll(std::chrono::steady_clock::time_point now);
  // Counts a reload that took; how many have.
  int Reloaded() { return ++reloads_; }

 private:
  std::string path_;
  std::chrono::milliseconds interval_;
  // What the files looked like at the latest poll, and when the module was
  // last loaded (or failed to load); "" for missing.
  std::string seen_;
  std::string tried_;
  std::chrono::steady_clock::time_point next_{};
  int reloads_ = 0;
};

}  // namespace talvor
