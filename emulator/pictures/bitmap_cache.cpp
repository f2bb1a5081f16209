/*
 * Keeps one process-wide table, guarded by a mutex, from encoded bytes to their decoded bitmap,
 * bounded by kBitmapCacheBytes.
 */
#include "emulator/pictures/bitmap_cache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "emulator/pictures/bmp.h"

namespace talvor {

std::shared_ptr<const Raster> DecodeBitmapShared(const uint8_t* data, size_t size, bool file_header) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Raster>> cache;
  static size_t held = 0;
  // The leading 'F' or 'D' keeps the same bytes decoded as a file and as a DIB in separate
  // entries.
  std::string key(1, file_header ? 'F' : 'D');
  key.append(reinterpret_cast<const char*>(data), size);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  // Decoded outside the lock: two threads may both decode one bitmap, and
  // either result serves.
  auto raster = std::make_shared<const Raster>(file_header ? DecodeBmp(data, size) : DecodeDib(data, size));
  // Cost counts the decoded pixels and the key; a bitmap over the whole budget is returned but not
  // kept.
  const size_t cost = raster->rgba.size() + key.size();
  std::lock_guard<std::mutex> lock(mutex);
  if (cost > kBitmapCacheBytes) return raster;
  if (held + cost > kBitmapCacheBytes) {
    cache.clear();
    held = 0;
  }
  // If another thread stored this key first, emplace keeps that entry and `held` is unchanged;
  // this thread's own decode is returned.
  if (cache.emplace(std::move(key), raster).second) held += cost;
  return raster;
}

}  // namespace talvor
