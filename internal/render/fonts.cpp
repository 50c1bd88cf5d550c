/*
 * Embeds two font files in the binary at assembly time and exposes each as a view between its
 * begin and end labels, with no copying or file access at run time.
 */
#include "render/fonts.h"

// The build passes the absolute paths of the two TrueType files; the
// assembler copies their bytes into read-only data.
#if !defined(VV_FONT_REGULAR) || !defined(VV_FONT_BOLD)
#error "VV_FONT_REGULAR and VV_FONT_BOLD must name the font files"
#endif

// The push and pop return the assembler to the section it was in, so surrounding code is not
// placed in read-only data.
#define VV_EMBED(name, path)                        \
  __asm__(".pushsection .rodata\n"                  \
          ".balign 16\n"                            \
          ".globl " #name "_begin\n" #name "_begin:\n" \
          ".incbin \"" path "\"\n"                  \
          ".globl " #name "_end\n" #name "_end:\n"  \
          ".popsection\n")

VV_EMBED(vv_font_regular, VV_FONT_REGULAR);
VV_EMBED(vv_font_bold, VV_FONT_BOLD);

extern "C" {
// C linkage keeps these names unmangled, matching the assembler labels.
extern const char vv_font_regular_begin[];
extern const char vv_font_regular_end[];
extern const char vv_font_bold_begin[];
extern const char vv_font_bold_end[];
}

namespace vv::render {

std::string_view RegularFontData() {
  return {vv_font_regular_begin, static_cast<size_t>(vv_font_regular_end - vv_font_regular_begin)};
}

std::string_view BoldFontData() {
  return {vv_font_bold_begin, static_cast<size_t>(vv_font_bold_end - vv_font_bold_begin)};
}

}  // namespace vv::render
