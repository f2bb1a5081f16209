// Following a rebuilt module and an edited panel file: when their files have
// changed and settled, and loading the new build in place of the running one.
#include "emulator/serve/watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "emulator/load/module_loader.h"
#include "emulator/script/recorder.h"
#include "emulator/serve/layout.h"
#include "emulator/serve/pictures.h"
#include "emulator/serve/publisher.h"

namespace talvor {

// The files are polled (every watch_interval, 250 ms by default) rather than
// watched through a system's notifications: stat calls are the same plain
// code in the 64-bit build, in the 32-bit one that serves the .gau under
// qemu-i386 and elsewhere, they see a file replaced by a rename as well as
// one written in place, and a hundred of them four times a second cost
// little next to an update. A build writes the module in steps (the linker,
// or a copy, fills the file as it goes; the bitmaps follow one by one), so a
// change is taken up only once a poll finds the files exactly as the
// previous one did: about half a second after the build's last write. An
// editor saving a panel file is followed the same way.

namespace {

void AddStamp(std::string& stamp, const std::string& name, const struct stat& s) {
  stamp += name + ':' + std::to_string(s.st_size) + ':' + std::to_string(s.st_mtim.tv_sec) + '.' +
           std::to_string(s.st_mtim.tv_nsec) + ':' + std::to_string(s.st_ino) + ';';
}

// What a poll sees of the module and its bitmap folder: size, modification
// time and file identity of each, "" when the module is missing. Any write,
// a rename over the file included, changes it.
std::string ModuleStamp(const std::string& path) {
  const auto of = [](const std::string& file, struct stat& st) { return ::stat(file.c_str(), &st) == 0; };
  struct stat st {};
  if (!of(path, st) || !S_ISREG(st.st_mode)) return "";
  std::string stamp;
  AddStamp(stamp, "", st);
  const std::string bitmaps = ModuleBitmapDir(path);
  std::error_code ec;
  if (bitmaps.empty() || !std::filesystem::is_directory(bitmaps, ec)) return stamp;
  std::vector<std::string> names;
  for (auto it = std::filesystem::directory_iterator(bitmaps, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (of(bitmaps + "/" + name, st)) AddStamp(stamp, name, st);
  }
  return stamp;
}

// The same of a panel's files; "" when the first is missing (an editor
// saving by rename has it gone for a moment). Another one missing is part
// of the stamp, so that a bitmap put in place later is a change too.
std::string FilesStamp(const std::vector<std::string>& files) {
  std::string stamp;
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    if (::stat(files[i].c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (i == 0) return "";
      stamp += files[i] + ":-;";
      continue;
    }
    AddStamp(stamp, files[i], st);
  }
  return stamp;
}

}  // namespace

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

FileWatch::FileWatch(std::function<std::string()> stamp, std::chrono::milliseconds interval)
    : stamp_(std::move(stamp)), interval_(interval), seen_(stamp_()), tried_(seen_) {}

bool FileWatch::Poll(std::chrono::steady_clock::time_point now) {
  if (now < next_) return false;
  next_ = now + interval_;
  const std::string stamp = stamp_();
  const bool settled = stamp == seen_;
  seen_ = stamp;
  // Each state of the files is tried once: a failed build is not retried
  // at every poll, and the next build is.
  if (!settled || stamp.empty() || stamp == tried_) return false;
  tried_ = stamp;
  return true;
}

void FileWatch::Taken() {
  seen_ = stamp_();
  tried_ = seen_;
}

ModuleWatch::ModuleWatch(std::string path, std::chrono::milliseconds interval)
    : path_(std::move(path)), watch_([this] { return ModuleStamp(path_); }, interval) {}

PanelWatch::PanelWatch(std::vector<std::string> files, std::chrono::milliseconds interval)
    : files_(std::move(files)), watch_([this] { return FilesStamp(files_); }, interval) {}

void PanelWatch::Follow(std::vector<std::string> files) {
  // The same files: their state was taken when the poll said so, and a
  // save since then is still news.
  if (files == files_) return;
  files_ = std::move(files);
  watch_.Taken();
}

void Previewer::ReloadModule() {
  const std::string when = LocalTimeText();
  const auto t0 = std::chrono::steady_clock::now();
  ModuleFacts facts = ReadModuleFacts(watch_->path());
  try {
    session_->ReloadModule(watch_->path());
  } catch (const std::exception& e) {
    std::cerr << "talvor-panel: the rebuilt module did not load; the previous one runs on: " << e.what() << "\n";
    pub_->ModuleFailed(e.what(), when);
    return;
  }
  running_module_ = std::move(facts);
  // A fault of the new module is its own, said anew even where its words
  // are the old one's (the same call at the same update).
  run_.fault.clear();
  const int reloads = watch_->Reloaded();
  // The fresh gauges are where a recording can be replayed from.
  RecordRestart(watch_->path(), "the module was reloaded at " + when);
  std::cerr << "talvor-panel: module reloaded: " << watch_->path() << " (in "
            << std::lround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count())
            << " ms)\n";
  // The new module's records and areas; the layout is the same, as the
  // session holds it to.
  run_.mouse_gauge = -1;
  const nlohmann::json areas = layout_->ReadModule(*session_, PreviewNames(watch_->path()));
  drawn_->Forget();
  // One update, as at the start, so that the new gauges show what they show
  // (paused or not); then the news, so that a page told of the reload finds
  // the new module's elements and areas.
  StepOneUpdate();
  pub_->ModuleReloaded(areas, {{"watching", watch_->path()}, {"reloads", reloads}, {"reloaded_at", when}});
}

}  // namespace talvor
