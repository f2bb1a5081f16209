#include "emulator/pictures/bmp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvor {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;

[[noreturn]] void Fail(const std::string& reason) { throw std::runtime_error("BMP: " + reason); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// The palette as RGBA pixels, so that a pixel is one 4-byte copy.
struct Colours {
  uint8_t rgba[256][4] = {};
  size_t count = 0;
};

// The parts of the info header the decoder needs, checked.
struct Layout {
  int width = 0;
  int height = 0;  // rows, positive
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kRgb;
  uint32_t header_size = 0;
  uint32_t image_size = 0;  // biSizeImage, 0 when the writer left it out
  uint32_t palette_count = 0;
};

Layout ReadInfoHeader(const uint8_t* dib, size_t size) {
  if (size < 4) Fail("truncated: no room for the info header");
  Layout l;
  l.header_size = U32(dib);
  if (l.header_size == 12) Fail("OS/2 core headers (12 bytes) are not supported");
  if (l.header_size < kInfoHeaderSize) {
    Fail("info header size " + std::to_string(l.header_size) + " is too small (at least 40)");
  }
  if (l.header_size > size) {
    Fail("truncated: the info header needs " + std::to_string(l.header_size) + " bytes, " +
         std::to_string(size) + " present");
  }
  const int32_t width = I32(dib + 4);
  const int32_t height = I32(dib + 8);
  const uint16_t planes = U16(dib + 12);
  l.bits = U16(dib + 14);
  l.compression = U32(dib + 16);
  l.image_size = U32(dib + 20);
  const uint32_t colours_used = U32(dib + 32);

  if (planes != 1) Fail("plane count " + std::to_string(planes) + " (must be 1)");
  if (width <= 0) Fail("width " + std::to_string(width) + " (must be positive)");
  if (height == 0) Fail("height 0");
  // A negative height marks rows stored top first; INT32_MIN has no positive twin.
  if (height == INT32_MIN) Fail("height " + std::to_string(height) + " is out of range");
  l.width = width;
  l.top_down = height < 0;
  l.height = height < 0 ? -height : height;
  if (l.width > kMaxBmpSide || l.height > kMaxBmpSide ||
      uint64_t(l.width) * uint64_t(l.height) > kMaxBmpPixels) {
    Fail("size " + std::to_string(l.width) + "x" + std::to_string(l.height) +
         " exceeds the limit of " + std::to_string(kMaxBmpSide) + " pixels a side and " +
         std::to_string(kMaxBmpPixels) + " pixels in all");
  }
  if (l.bits != 8 && l.bits != 24) {
    Fail(std::to_string(l.bits) + " bits per pixel is not supported (8 or 24)");
  }
  if (l.compression != kRgb && !(l.compression == kRle8 && l.bits == 8)) {
    Fail("compression " + std::to_string(l.compression) + " is not supported with " +
         std::to_string(l.bits) + " bits per pixel (uncompressed, or RLE8 with 8 bits)");
  }
  if (l.compression == kRle8 && l.top_down) Fail("a top-down bitmap cannot be RLE8 compressed");
  if (l.bits == 8) {
    if (colours_used > 256) Fail("palette of " + std::to_string(colours_used) + " colours (at most 256)");
    l.palette_count = colours_used == 0 ? 256 : colours_used;
  } else {
    // A 24-bit bitmap may carry an advisory colour table; it is skipped.
    if (colours_used > 256) Fail("colour table of " + std::to_string(colours_used) + " entries (at most 256)");
    l.palette_count = colours_used;
  }
  return l;
}

// Where the palette lies: checked first, turned into pixels only once the
// pixel data has been found whole (most damaged files stop before).
struct Palette {
  const uint8_t* bgrx;  // 4 bytes a colour
  uint32_t count;
};

Palette FindPalette(const uint8_t* dib, size_t size, const Layout& l) {
  const size_t end = size_t{l.header_size} + size_t{l.palette_count} * 4;
  if (end > size) {
    Fail("truncated: the palette of " + std::to_string(l.palette_count) + " colours needs " +
         std::to_string(end) + " bytes, " + std::to_string(size) + " present");
  }
  return {dib + l.header_size, l.palette_count};
}

void ReadColours(const Palette& p, Colours& c) {
  c.count = p.count;
  for (uint32_t i = 0; i < p.count; ++i) {
    const uint8_t* q = p.bgrx + size_t{i} * 4;
    c.rgba[i][0] = q[2];
    c.rgba[i][1] = q[1];
    c.rgba[i][2] = q[0];
    c.rgba[i][3] = 255;
  }
}

Raster NewRaster(const Layout& l) {
  Raster r;
  r.width = l.width;
  r.height = l.height;
  r.rgba.resize(size_t(l.width) * size_t(l.height) * 4);
  return r;
}


[[noreturn]] void BadIndex(int index, size_t count, int x, int row) {
  Fail("colour index " + std::to_string(index) + " at pixel (" + std::to_string(x) + "," +
       std::to_string(row) + ") but the palette has " + std::to_string(count) + " colours");
}

// Uncompressed rows, each padded to four bytes.
Raster DecodeRows(const uint8_t* bits, size_t available, const Layout& l, const Palette& palette) {
  const size_t stride = (size_t(l.width) * size_t(l.bits / 8) + 3) & ~size_t{3};
  const size_t needed = stride * size_t(l.height);
  if (needed > available) {
    Fail("truncated: " + std::to_string(l.width) + "x" + std::to_string(l.height) + " pixels need " +
         std::to_string(needed) + " bytes of pixel data, " + std::to_string(available) + " present");
  }
  Raster r = NewRaster(l);
  Colours colours;
  if (l.bits == 8) ReadColours(palette, colours);
  const size_t width = size_t(l.width);
  for (int row = 0; row < l.height; ++row) {
    const uint8_t* src = bits + stride * size_t(l.top_down ? row : l.height - 1 - row);
    uint8_t* dst = &r.rgba[size_t(row) * width * 4];
    if (l.bits == 24) {
      for (size_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      if (src[x] >= colours.count) BadIndex(src[x], colours.count, static_cast<int>(x), row);
      std::memcpy(dst + x * 4, colours.rgba[src[x]], 4);
    }
  }
  return r;
}

// RLE8: (n, c) runs, and escapes after a 0: end of line, end of bitmap,
// delta (dx, dy), or an absolute run of n >= 3 literal indices padded to a
// word. Lines go bottom up. Anything that would write outside the image is an
// error rather than clipped, so a damaged stream is reported, not drawn.
Raster DecodeRle8(const uint8_t* bits, size_t available, const Layout& l, const Palette& palette) {
  // Indices first: pixels the stream never reaches keep index 0, the
  // background colour Windows gives them.
  std::vector<uint8_t> index(size_t(l.width) * size_t(l.height), 0);
  int x = 0, line = 0;  // line counts from the bottom row
  size_t i = 0;
  const auto need = [&](size_t n, const char* what) {
    if (available - i < n) {
      Fail(std::string("truncated RLE8 data: ") + what + " at byte " + std::to_string(i) + " runs past the " +
           std::to_string(available) + " bytes of pixel data");
    }
  };
  const auto check_run = [&](int n) {
    if (line >= l.height) {
      Fail("RLE8 data continues past the last row (at byte " + std::to_string(i) + ")");
    }
    if (n > l.width - x) {
      Fail("RLE8 run of " + std::to_string(n) + " pixels at x " + std::to_string(x) + " overruns row " +
           std::to_string(l.height - 1 - line) + " (width " + std::to_string(l.width) + ")");
    }
  };
  const auto at = [&](int px) { return &index[size_t(line) * size_t(l.width) + size_t(px)]; };
  for (;;) {
    need(2, "a code");
    const int count = bits[i], value = bits[i + 1];
    i += 2;
    if (count > 0) {
      check_run(count);
      std::memset(at(x), value, size_t(count));
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++line;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {
      need(2, "a delta");
      const int dx = bits[i], dy = bits[i + 1];
      i += 2;
      if (x + dx > l.width || line + dy >= l.height) {
        Fail("RLE8 delta (" + std::to_string(dx) + "," + std::to_string(dy) + ") from (" + std::to_string(x) +
             ", row " + std::to_string(l.height - 1 - line) + ") leaves the image");
      }
      x += dx;
      line += dy;
    } else {
      const int n = value;
      need(size_t(n), "an absolute run");
      check_run(n);
      std::memcpy(at(x), bits + i, size_t(n));
      x += n;
      i += size_t(n);
      if (n % 2 != 0) {  // absolute runs keep the stream word aligned
        need(1, "an absolute run's pad byte");
        ++i;
      }
    }
  }
  // Every index is checked before any pixel is made: a full palette has
  // none out of range.
  Colours colours;
  ReadColours(palette, colours);
  const size_t width = size_t(l.width);
  if (colours.count < 256) {
    for (int ln = 0; ln < l.height; ++ln) {
      const uint8_t* src = &index[size_t(ln) * width];
      for (size_t px = 0; px < width; ++px) {
        if (src[px] >= colours.count) BadIndex(src[px], colours.count, static_cast<int>(px), l.height - 1 - ln);
      }
    }
  }
  Raster r = NewRaster(l);
  for (int ln = 0; ln < l.height; ++ln) {
    const uint8_t* src = &index[size_t(ln) * width];
    uint8_t* dst = &r.rgba[size_t(l.height - 1 - ln) * width * 4];
    for (size_t px = 0; px < width; ++px) std::memcpy(dst + px * 4, colours.rgba[src[px]], 4);
  }
  return r;
}

// `dib` starts at the info header; the pixel data lies at `bits_offset` from it.
Raster Decode(const uint8_t* dib, size_t size, const Layout& l, size_t bits_offset) {
  const Palette palette = FindPalette(dib, size, l);
  if (bits_offset > size) {
    Fail("pixel data offset " + std::to_string(bits_offset) + " lies past the end of the " +
         std::to_string(size) + " bytes");
  }
  size_t available = size - bits_offset;
  if (l.compression == kRle8) {
    if (l.image_size > available) {
      Fail("truncated: the header gives " + std::to_string(l.image_size) + " bytes of RLE8 data, " +
           std::to_string(available) + " present");
    }
    if (l.image_size != 0) available = l.image_size;
    return DecodeRle8(dib + bits_offset, available, l, palette);
  }
  return DecodeRows(dib + bits_offset, available, l, palette);
}

}  // namespace

Raster DecodeBmp(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 2 || data[0] != 'B' || data[1] != 'M') Fail("not a bitmap file (no 'BM' signature)");
  if (size < kFileHeaderSize) Fail("truncated: " + std::to_string(size) + " bytes, shorter than the file header");
  const uint32_t bits_offset = U32(data + 10);
  const Layout l = ReadInfoHeader(data + kFileHeaderSize, size - kFileHeaderSize);
  const size_t colours_end = kFileHeaderSize + size_t{l.header_size} + size_t{l.palette_count} * 4;
  if (bits_offset < kFileHeaderSize + l.header_size) {
    Fail("pixel data offset " + std::to_string(bits_offset) + " points into the headers");
  }
  if (l.bits == 8 && bits_offset < colours_end) {
    Fail("pixel data offset " + std::to_string(bits_offset) + " points into the palette (which ends at " +
         std::to_string(colours_end) + ")");
  }
  return Decode(data + kFileHeaderSize, size - kFileHeaderSize, l, bits_offset - kFileHeaderSize);
}

Raster DecodeDib(const uint8_t* data, size_t size) {
  if (data == nullptr) Fail("no data");
  const Layout l = ReadInfoHeader(data, size);
  return Decode(data, size, l, size_t{l.header_size} + size_t{l.palette_count} * 4);
}

bool BmpFileSize(const std::string& path, int* w, int* h) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char d[26] = {};
  const size_t got = std::fread(d, 1, sizeof d, f);
  std::fclose(f);
  if (got < 26 || d[0] != 'B' || d[1] != 'M') return false;
  if (d[14] == 12) {
    *w = d[18] | d[19] << 8;
    *h = d[20] | d[21] << 8;
  } else {
    *w = static_cast<int>(d[18] | d[19] << 8 | d[20] << 16 | static_cast<unsigned>(d[21] & 0x7F) << 24);
    // Negative for a top-down bitmap; 64 bits so that the most negative one
    // has a magnitude too (a 32-bit long has none).
    const int64_t height = static_cast<int32_t>(d[22] | d[23] << 8 | d[24] << 16 | static_cast<uint32_t>(d[25]) << 24);
    *h = static_cast<int>(std::min<int64_t>(height < 0 ? -height : height, INT32_MAX));
  }
  return *w > 0 && *h > 0;
}

}  // namespace talvor
