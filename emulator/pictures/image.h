// The emulator's pictures: what the bitmap and PNG decoders produce, the
// raster composes and the session hands out.
#pragma once

#include <cstdint>
#include <vector>

namespace talvor {

// An RGBA image, top row first, 4 bytes a pixel (R, G, B, A).
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

}  // namespace talvor
