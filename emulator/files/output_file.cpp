#include "emulator/files/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#define TALVOR_GETPID _getpid
#else
#include <signal.h>
#include <unistd.h>
#define TALVOR_GETPID getpid
#endif

namespace talvor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempMark = ".tmp";

// A temporary name of this writer's own: other processes have other ids, and
// two writers in one process other counts. RemoveStaleTemporaries matches
// exactly this form.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> count{0};
  return path + kTempMark + std::to_string(TALVOR_GETPID()) + "-" + std::to_string(count++);
}

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "write failed"; }

// A device or a pipe is written into, not replaced by a file of ours.
bool IsDeviceOrPipe(const std::string& path) {
  std::error_code ec;
  const fs::file_type type = fs::status(path, ec).type();
  return !ec && type != fs::file_type::regular && type != fs::file_type::directory &&
         type != fs::file_type::not_found && type != fs::file_type::none;
}

}  // namespace

// The stream's bytes go to an unbuffered FILE in large blocks, so the first
// failing write keeps its errno for the message; for a device or pipe they
// are held until Commit(), since nothing may reach it before then.
class OutputFile::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::FILE* file) : file_(file), block_(64 * 1024) {
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    setp(block_.data(), block_.data() + block_.size());
  }
  ~Buffer() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  // Writes what is held and closes; the errno of the first failure, else 0.
  int Close() {
    Drain();
    if (file_ != nullptr) {
      errno = 0;
      if (std::fclose(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
      file_ = nullptr;
    }
    return error_;
  }
  // For a device or pipe: opens it and writes what is held.
  int WriteHeldTo(const std::string& path) {
    Drain();
    if (error_ != 0) return error_;
    errno = 0;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return error_ = errno != 0 ? errno : EIO;
    std::setvbuf(file_, nullptr, _IONBF, 0);
    Put(held_.data(), held_.size());
    held_.clear();
    return Close();
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  std::FILE* file_;
  std::vector<char> block_;
  std::string held_;  // a device's bytes, until Commit()
  int error_ = 0;

  void Put(const char* data, size_t n) {
    if (error_ != 0 || n == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, n, file_) != n) error_ = errno != 0 ? errno : EIO;
  }
  bool Drain() {
    const size_t n = static_cast<size_t>(pptr() - pbase());
    if (file_ != nullptr) {
      Put(pbase(), n);
    } else if (error_ == 0) {
      held_.append(pbase(), n);
    }
    setp(block_.data(), block_.data() + block_.size());
    return error_ == 0;
  }
};

OutputFile::OutputFile(const std::string& path, const std::string& kind)
    : path_(path), what_(kind.empty() ? path : kind + " " + path), out_(nullptr) {
  if (IsDeviceOrPipe(path)) {
    buffer_ = std::make_unique<Buffer>(nullptr);
  } else {
    temp_ = TemporaryName(path);
    errno = 0;
    std::FILE* file = std::fopen(temp_.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + what_ + ": " + Reason(errno));
    buffer_ = std::make_unique<Buffer>(file);
  }
  out_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() {
  if (!committed_) {
    out_.rdbuf(nullptr);
    buffer_.reset();
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
}

void OutputFile::Fail(const std::string& why) {
  out_.rdbuf(nullptr);
  buffer_.reset();
  if (!temp_.empty()) std::remove(temp_.c_str());
  committed_ = true;
  throw std::runtime_error("cannot write " + what_ + ": " + why);
}

void OutputFile::Close() {
  out_.flush();
  const int error = buffer_->Close();
  if (error != 0 || !out_) Fail(Reason(error));
}

void OutputFile::Commit() {
  if (temp_.empty()) {
    out_.flush();
    const int error = buffer_->WriteHeldTo(path_);
    if (error != 0 || !out_) Fail(Reason(error));
    committed_ = true;
    return;
  }
  Close();
  // A file being replaced keeps its permissions (a builder's read-only or
  // shared panel.cfg stays so); a new one gets the usual ones.
  std::error_code ec;
  const fs::file_status old = fs::status(path_, ec);
  if (!ec && fs::is_regular_file(old)) fs::permissions(temp_, old.permissions(), ec);
#if defined(_WIN32)
  // One step, so that no moment leaves the path without a file.
  if (!::MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(std::system_category().message(static_cast<int>(::GetLastError())));
  }
#else
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) Fail(std::strerror(errno));
#endif
  committed_ = true;
}

bool OutputFile::CommitIfAbsent() {
  if (temp_.empty()) {  // a device is there: the name is taken
    committed_ = true;
    return false;
  }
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

namespace {

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The writer's process id when `name` is one of our temporaries of `base`
// ("<base>.tmp<pid>-<count>"), else 0.
unsigned long TemporaryWriter(const std::string& name, const std::string& base) {
  const std::string prefix = base + kTempMark;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  if (dash == std::string::npos || !AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1))) return 0;
  return std::stoul(rest.substr(0, dash));
}

bool WriterIsGone(unsigned long pid) {
#if defined(_WIN32)
  (void)pid;
  return false;  // only age tells there
#else
  if (pid == static_cast<unsigned long>(::getpid())) return false;
  return pid > 0 && pid <= 0x7fffffffUL && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
#endif
}

}  // namespace

int RemoveStaleTemporaries(const std::string& path) {
  // A writer's temporary lives milliseconds. One whose process is gone is a
  // leftover once it is a few seconds old (younger, it may be a writer's we
  // cannot see, in another container); any is, past a minute.
  constexpr auto kGoneGrace = std::chrono::seconds(5);
  constexpr auto kAnyAge = std::chrono::minutes(1);
  const fs::path target(path);
  const std::string base = target.filename().string();
  if (base.empty()) return 0;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : it) {
    const unsigned long pid = TemporaryWriter(entry.path().filename().string(), base);
    if (pid == 0 || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    const auto written = fs::last_write_time(entry.path(), ec);
    if (ec) continue;
    const auto age = now - written;
    if (age > kAnyAge || (age > kGoneGrace && WriterIsGone(pid))) {
      if (fs::remove(entry.path(), ec)) ++removed;
    }
  }
  return removed;
}

}  // namespace talvor
