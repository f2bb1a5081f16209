/*
 * Decodes PNG bytes through cairo's stream reader and turns cairo's premultiplied native-endian
 * pixels back into straight RGBA. Encoding is done by hand with zlib. The first row is stored
 * unfiltered and the rest with the up filter, all compressed at best speed. The result is wrapped
 * in IHDR, IDAT and IEND chunks, each carrying a length and a CRC. ReadPng and WritePng add file
 * input and output to these, putting the path in front of any error message.
 */
#include "emulator/pictures/png.h"

#include <cairo.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "emulator/files/output_file.h"
#include "emulator/pictures/raster.h"

namespace talvor {
namespace {

// The unread rest of the input buffer, moved forward by ReadBytes as cairo pulls bytes.
struct Reader {
  const uint8_t* data;
  size_t left;
};

cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<Reader*>(closure);
  // A request longer than what is left fails whole, so truncated input becomes a cairo read error
  // instead of a read past the buffer: with 10 bytes left, a request for 16 returns
  // CAIRO_STATUS_READ_ERROR.
  if (length > in->left) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, in->data, length);
  in->data += length;
  in->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

Raster FromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  Raster r;
  r.width = cairo_image_surface_get_width(surface);
  r.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* base = cairo_image_surface_get_data(surface);
  // Checked before any row is read, since the loop treats every pixel as one 32-bit word, which
  // holds only for these two formats.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    throw std::runtime_error("PNG: unexpected pixel format " + std::to_string(format));
  }
  // The raster is packed with no row padding, while cairo's rows lie stride bytes apart, so rows
  // are read by stride and written at width times 4.
  r.rgba.resize(size_t(r.width) * size_t(r.height) * 4);
  for (int y = 0; y < r.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(stride));
    for (int x = 0; x < r.width; ++x) {
      uint32_t p = row[x];
      if (format == CAIRO_FORMAT_RGB24) p |= 0xFF000000u;  // the high byte is undefined there
      FromCairoPixel(p, &r.rgba[(size_t(y) * size_t(r.width) + size_t(x)) * 4]);
    }
  }
  return r;
}

}  // namespace

namespace {

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The CRC covers the type and the data but not the length, so `from` marks where the type begins;
// IEND gets length 0 and a CRC over its 4 type bytes.
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  PutBe32(out, static_cast<uint32_t>(size));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  PutBe32(out, static_cast<uint32_t>(::crc32(0, out.data() + from, static_cast<uInt>(size + 4))));
}

}  // namespace

// Written here rather than through cairo: the previewer encodes a picture
// for every changed gauge of every frame, and the fastest compression with
// the "up" filter costs little on artwork of flat colours. RGBA as it is
// (no round trip through premultiplied alpha), 8 bits a channel.
std::vector<uint8_t> EncodePng(const Raster& raster) {
  // Run first: the row pointers below rely on rgba holding exactly width x height x 4 bytes.
  CheckRaster(raster, "EncodePng");
  if (raster.width == 0 || raster.height == 0) {
    throw std::invalid_argument("EncodePng: a PNG cannot hold an empty raster");
  }
  if (raster.width > kMaxBmpSide || raster.height > kMaxBmpSide) {
    throw std::invalid_argument("EncodePng: raster too large");
  }
  const size_t row = size_t(raster.width) * 4;
  // Each row gets one filter-type byte before its pixels: a 3x2 raster gives 2 x (12 + 1) = 26
  // bytes.
  std::vector<uint8_t> filtered((row + 1) * size_t(raster.height));
  for (size_t y = 0; y < size_t(raster.height); ++y) {
    uint8_t* out = &filtered[y * (row + 1)];
    const uint8_t* in = &raster.rgba[y * row];
    if (y == 0) {
      out[0] = 0;  // none
      std::memcpy(out + 1, in, row);
    } else {
      out[0] = 2;  // up: each byte less the one above
      const uint8_t* above = in - row;
      // The difference wraps modulo 256: a byte of 5 under one of 10 stores 251.
      for (size_t i = 0; i < row; ++i) out[1 + i] = static_cast<uint8_t>(in[i] - above[i]);
    }
  }
  uLongf packed_size = ::compressBound(static_cast<uLong>(filtered.size()));
  std::vector<uint8_t> packed(packed_size);
  // compress2 replaces packed_size with the real compressed length, which is why IDAT is written
  // with packed_size and not packed.size().
  if (::compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()), Z_BEST_SPEED) != Z_OK) {
    throw std::runtime_error("EncodePng: compression failed");
  }
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.reserve(out.size() + packed_size + 64);
  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(raster.width));
  PutBe32(header, static_cast<uint32_t>(raster.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  PutChunk(out, "IHDR", header.data(), header.size());
  PutChunk(out, "IDAT", packed.data(), packed_size);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

Raster DecodePng(const uint8_t* data, size_t size) {
  // Null data counts as empty, so ReadBytes never copies from a null pointer and cairo reports the
  // failure instead.
  Reader reader{data, data == nullptr ? 0 : size};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadBytes, &reader);
  const cairo_status_t status = cairo_surface_status(surface);
  // cairo signals failure through the status of the surface it returns, and that surface must
  // still be destroyed.
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    throw std::runtime_error(std::string("PNG: ") + cairo_status_to_string(status));
  }
  // FromSurface throws on an unexpected format; both paths destroy the surface.
  try {
    Raster r = FromSurface(surface);
    cairo_surface_destroy(surface);
    return r;
  } catch (...) {
    cairo_surface_destroy(surface);
    throw;
  }
}

Raster ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return DecodePng(bytes.data(), bytes.size());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

void WritePng(const Raster& raster, const std::string& path) {
  std::vector<uint8_t> bytes;
  try {
    bytes = EncodePng(raster);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write PNG " + path + ": " + e.what());
  }
  // Into a neighbour first and renamed over the target, so a failure leaves
  // no partial file under the real name.
  WriteWholeFile(path, bytes.data(), bytes.size(), "PNG");
}

}  // namespace talvor
