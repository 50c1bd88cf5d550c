/*
 * Supplies the faces for a raster width. The first request parses both embedded fonts, then four
 * Face objects are opened on them and cached by width; later requests for that width return the
 * same set. The parsed fonts are shared by the sets of all widths, so rendering at different
 * widths still needs the one lock.
 */
#include "render/face_set.h"

#include <fmt/format.h>

#include <map>
#include <optional>

#include "render/fonts.h"

namespace vv::render {
namespace {

constexpr double kLargeScale = 1.35;

// Both fonts, parsed once for the life of the process.
struct ParsedFonts {
  FT_Library library = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;
  std::optional<Error> error;
};

Result<FT_Face> parseFont(FT_Library lib, std::string_view data, std::string_view name) {
  FT_Face face = nullptr;
  // FreeType reads from this memory without copying it, so the bytes must outlive the face.
  FT_Error err = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data()),
                                    static_cast<FT_Long>(data.size()), 0, &face);
  if (err) return Fail(fmt::format("parse font {}: freetype error {}", name, err));
  return face;
}

const ParsedFonts& parsedFonts() {
  static ParsedFonts fonts;
  static std::once_flag once;
  // A failure is kept in fonts.error and not retried; the font pointers are then left null.
  std::call_once(once, [] {
    if (FT_Init_FreeType(&fonts.library) != 0) {
      fonts.error = Error::New("initialise font library");
      return;
    }
    auto regular = parseFont(fonts.library, RegularFontData(), "DejaVuSansCondensed");
    auto bold = parseFont(fonts.library, BoldFontData(), "DejaVuSansCondensed-Bold");
    if (!regular) fonts.error = regular.error();
    else if (!bold) fonts.error = bold.error();
    else {
      fonts.regular = *regular;
      fonts.bold = *bold;
    }
  });
  return fonts;
}

Result<std::unique_ptr<faceSet>> buildFaceSet(const ParsedFonts& fonts, int width) {
  double s = basePixelSize(width);
  auto set = std::make_unique<faceSet>();
  struct Want {
    // A reference into the set, so assigning slot in the loop fills the matching member.
    std::unique_ptr<Face>& slot;
    FT_Face font;
    double pixels;
  };
  for (auto& [slot, font, pixels] : {Want{set->normal, fonts.regular, s}, Want{set->bold, fonts.bold, s},
                                     Want{set->large, fonts.regular, kLargeScale * s},
                                     Want{set->largeBold, fonts.bold, kLargeScale * s}}) {
    // At width 384 the large size is 28.35 pixels, which becomes 1814.
    auto face = Face::Open(font, sizeIn64ths(pixels));
    if (!face) return Fail(face.error());
    slot = std::move(*face);
  }
  return set;
}

}  // namespace

Face& faceSet::pick(std::string_view size, bool isBold) const {
  if (size == "large") return isBold ? *largeBold : *large;
  return isBold ? *bold : *normal;
}

double basePixelSize(int width) { return width < 500 ? 21 : 24; }

std::mutex& renderLock() {
  static std::mutex m;
  return m;
}

Result<const faceSet*> facesFor(int width) {
  const ParsedFonts& fonts = parsedFonts();
  if (fonts.error) return Fail(*fonts.error);
  static std::map<int, std::unique_ptr<faceSet>> cache;
  // Released on return, so a caller takes renderLock() again to render. The mutex is not
  // recursive: calling this while holding it would deadlock.
  std::lock_guard lock(renderLock());
  if (auto it = cache.find(width); it != cache.end()) return it->second.get();
  auto set = buildFaceSet(fonts, width);
  if (!set) return Fail(set.error());
  // The map owns each set through a pointer and nothing is erased, so the returned address stays
  // valid as widths are added.
  return cache.emplace(width, std::move(*set)).first->second.get();
}

}  // namespace vv::render
