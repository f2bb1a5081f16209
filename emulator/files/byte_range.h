// Bounds-checked little-endian reads of a byte range, for the readers of a
// Windows module's bytes: a malformed file gives a failed read, never a read
// outside it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace talvor {

class ByteRange {
 public:
  ByteRange(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t size() const { return size_; }

  template <typename T>
  bool Read(uint64_t offset, T& out) const {
    if (offset > size_ || size_ - offset < sizeof(T)) return false;
    std::memcpy(&out, data_ + offset, sizeof(T));  // little-endian, as every PE host
    return true;
  }
  // The NUL-terminated text at offset (at most max bytes long), or false when
  // it runs off the range.
  bool Text(uint64_t offset, std::string& out, size_t max = SIZE_MAX) const {
    if (offset >= size_) return false;
    const size_t n = std::min(max, static_cast<size_t>(size_ - offset));
    const void* end = std::memchr(data_ + offset, 0, n);
    if (end == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(data_ + offset), static_cast<const uint8_t*>(end) - (data_ + offset));
    return true;
  }
  bool Within(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace talvor
