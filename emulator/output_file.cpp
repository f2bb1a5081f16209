/*
 * Writes a file so that it appears whole or not at all. The constructor opens a temporary file
 * named after the target plus this process's id, and callers write through stream(). Commit() then
 * flushes, closes and renames the temporary over the target. If Commit() is never called, the
 * destructor deletes the temporary. Commit() sets committed_ on every path it takes, so after it
 * the destructor does nothing.
 */
#include "emulator/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#include <process.h>
#define TALVOR_GETPID _getpid
#else
#include <unistd.h>
#define TALVOR_GETPID getpid
#endif

namespace talvor {

OutputFile::OutputFile(const std::string& path, const std::string& kind)
    : path_(path), what_(kind.empty() ? path : kind + " " + path),
      temp_(path + ".tmp" + std::to_string(TALVOR_GETPID())) {
  out_.open(temp_, std::ios::binary | std::ios::trunc);
  if (!out_) throw std::runtime_error("cannot write " + what_ + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (!committed_) {
    out_.close();
    std::remove(temp_.c_str());
  }
}

void OutputFile::Commit() {
  out_.flush();
  // The stream state is taken before close(), so both an earlier failed write and a failed close
  // are caught.
  const bool written = static_cast<bool>(out_);
  out_.close();
  if (!written || out_.fail()) {
    std::remove(temp_.c_str());
    // Set even on failure: the temporary is already gone, and the destructor must not remove it a
    // second time.
    committed_ = true;
    throw std::runtime_error("cannot write " + what_ + ": write failed");
  }
#if defined(_WIN32)
  std::remove(path_.c_str());  // rename does not replace on Windows
#endif
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temp_.c_str());
    committed_ = true;
    throw std::runtime_error("cannot write " + what_ + ": " + why);
  }
  committed_ = true;
}

void WriteWholeFile(const std::string& path, const void* data, size_t size, const std::string& kind) {
  OutputFile out(path, kind);
  out.stream().write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.Commit();
}

}  // namespace talvor
