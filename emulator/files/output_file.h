// An output file that appears whole or not at all: written to a temporary
// file beside it and moved into place once closed.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace talvor {

class OutputFile {
 public:
  // Throws std::runtime_error naming the path when it cannot be created.
  // Errors read "cannot write [kind ]path: reason", the reason the system's
  // ("No space left on device"). A path that names a device or a pipe
  // (/dev/stdout) is written straight into at Commit(), never replaced.
  explicit OutputFile(const std::string& path, const std::string& kind = "");
  // Without Commit(), the temporary file is removed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  // Closes and renames into place; throws std::runtime_error (and leaves
  // nothing behind) when writing failed.
  void Commit();
  // The same, but a file that is already at the path, or appears there
  // meanwhile, is kept: the new one is linked into place, never renamed over
  // it. False (and nothing of the new file left) when the name was taken.
  bool CommitIfAbsent();

  class Buffer;

 private:
  std::string path_;
  std::string what_;  // "[kind ]path", as errors name it
  std::string temp_;  // "" when writing straight into a device or pipe
  std::unique_ptr<Buffer> buffer_;
  std::ostream out_;
  bool committed_ = false;

  // Closes the temporary file; throws (removing it) when writing failed.
  void Close();
  // Removes the temporary file and throws "cannot write ...: why".
  [[noreturn]] void Fail(const std::string& why);
};

// Writes size bytes at data as the whole of path, through an OutputFile.
void WriteWholeFile(const std::string& path, const void* data, size_t size, const std::string& kind = "");

// Removes what an OutputFile for `path` left behind when its process was
// killed between writing and moving into place: files named as its own
// temporaries are, whose writer is gone (or that are older than a minute,
// far longer than any write takes). Nothing else is touched; a temporary of
// another program running now is kept. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

}  // namespace talvor
