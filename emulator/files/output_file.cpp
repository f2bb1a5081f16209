#include "emulator/files/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define TALVOR_GETPID _getpid
#else
#include <unistd.h>
#define TALVOR_GETPID getpid
#endif

namespace talvor {

namespace {
// A temporary name of this writer's own: other processes have other ids, and
// two writers in one process other counts.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> count{0};
  return path + ".tmp" + std::to_string(TALVOR_GETPID()) + "-" + std::to_string(count++);
}
}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& kind)
    : path_(path), what_(kind.empty() ? path : kind + " " + path), temp_(TemporaryName(path)) {
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot write " + what_ + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (!committed_) {
    out_.close();
    std::remove(temp_.c_str());
  }
}

void OutputFile::Fail(const std::string& why) {
  std::remove(temp_.c_str());
  committed_ = true;
  throw std::runtime_error("cannot write " + what_ + ": " + why);
}

void OutputFile::Close() {
  out_.flush();
  const bool written = static_cast<bool>(out_);
  out_.close();
  if (!written || out_.fail()) Fail("write failed");
}

void OutputFile::Commit() {
  Close();
#if defined(_WIN32)
  std::remove(path_.c_str());  // rename does not replace on Windows
#endif
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) Fail(std::strerror(errno));
  committed_ = true;
}

bool OutputFile::CommitIfAbsent() {
  namespace fs = std::filesystem;
  Close();
  // A hard link fails where the name is taken; a rename would replace that
  // file. Where the file system has no hard links, the rename is the
  // fallback, after one more look.
  std::error_code ec;
  fs::create_hard_link(temp_, path_, ec);
  std::error_code ignored;
  const bool taken = ec && fs::symlink_status(path_, ignored).type() != fs::file_type::not_found;
  if (ec && !taken) fs::rename(temp_, path_, ec);
  if (ec && !taken) Fail(ec.message());
  std::remove(temp_.c_str());
  committed_ = true;
  return !taken;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size, const std::string& kind) {
  OutputFile out(path, kind);
  out.stream().write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.Commit();
}

}  // namespace talvor
