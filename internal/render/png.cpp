#include "render/png.h"

#include <png.h>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/fs.h"
#include "render/escpos.h"

namespace vv::render {
namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// Eight pixels to one byte, leftmost in the highest bit, 1 for white (no
// ink): a pixel is white when its top bit is set, as kInkThreshold says.
// The multiplication gathers the eight flags into the top byte.
static_assert(kInkThreshold == 0x80 && std::endian::native == std::endian::little);
png_byte packWhite(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  uint64_t white = (v & 0x8080808080808080ULL) >> 7;
  return static_cast<png_byte>((white * 0x8040201008040201ULL) >> 56);
}

// One row packed eight pixels a byte; bits past the width stay 0.
void packInk(const uint8_t* pixels, int width, std::vector<png_byte>& row) {
  int full = width / 8;
  for (int j = 0; j < full; ++j) row[j] = packWhite(pixels + 8 * j);
  if (width % 8) {
    uint8_t tail[8] = {};
    std::memcpy(tail, pixels + 8 * full, static_cast<size_t>(width % 8));
    row[full] = packWhite(tail);
  }
}

}  // namespace

Result<std::string> EncodeInkPNG(const Raster& raster) {
  if (raster.width <= 0 || raster.height <= 0) return Fail("png: empty raster");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return Fail("png: out of memory");
  png_infop info = png_create_info_struct(png);
  std::string out;
  std::vector<png_byte> row((static_cast<size_t>(raster.width) + 7) / 8);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Fail("png: encoding failed");
  }
  png_set_write_fn(png, &out, appendToString, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Receipts are long white runs: run-length deflate without row filters
  // is fast and nearly as small as the slow settings. Runs only look one
  // byte back, so a small window and hash do as well as the large ones and
  // keep the encoder's memory (and what it pushes out of the caches) small.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_strategy(png, Z_RLE);
  png_set_compression_level(png, 1);
  png_set_compression_window_bits(png, 9);
  png_set_compression_mem_level(png, 4);
  png_write_info(png, info);
  for (int y = 0; y < raster.height; ++y) {
    packInk(raster.row(y), raster.width, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<std::string> EncodePNG(const Raster& raster) {
  if (raster.width <= 0 || raster.height <= 0) return Fail("png: empty raster");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(raster.width);
  image.height = static_cast<png_uint_32>(raster.height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, raster.pixels.data(), 0, nullptr))
    return Fail(std::string("png: ") + image.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, raster.pixels.data(), 0, nullptr))
    return Fail(std::string("png: ") + image.message);
  out.resize(size);
  return out;
}

Result<> WritePNG(const Raster& raster, const std::string& path) {
  auto bytes = EncodePNG(raster);
  if (!bytes) return Fail(bytes.error());
  return fs::WriteFileAtomic(path, *bytes);
}

Result<Raster> ReadPNG(const std::string& path) {
  auto bytes = fs::ReadFile(path);
  if (!bytes) return Fail(bytes.error());
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size()))
    return Fail("png " + path + ": " + image.message);
  image.format = PNG_FORMAT_GRAY;
  Raster r(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, r.pixels.data(), 0, nullptr)) {
    std::string msg = image.message;
    png_image_free(&image);
    return Fail("png " + path + ": " + msg);
  }
  return r;
}

}  // namespace vv::render
