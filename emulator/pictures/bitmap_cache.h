// Decoded bitmaps shared by every session of the process: a session is made
// for each panel, scenario or reload, and each would otherwise decode the
// same artwork again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "emulator/pictures/image.h"

namespace talvor {

// The bitmap these bytes encode (a .bmp file when file_header, else a
// resource's DIB), decoded once for all callers: keyed by the bytes
// themselves, so a rebuilt module's changed artwork is never mistaken for the
// old. Throws as DecodeBmp / DecodeDib do; a failure is not kept.
std::shared_ptr<const Raster> DecodeBitmapShared(const uint8_t* data, size_t size, bool file_header);

// What the cache may hold in decoded pixels; past it, it starts afresh (the
// pictures in use stay with their holders).
inline constexpr size_t kBitmapCacheBytes = size_t{64} << 20;

}  // namespace talvor
