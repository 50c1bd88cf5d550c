#include "render/png.h"

#include <png.h>

#include <cstring>

#include "base/fs.h"

namespace vv::render {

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
