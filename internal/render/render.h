#pragma once
// Lays out a print document line by line and draws it into a grayscale
// raster exactly as wide as the printer's print head.
#include <string>
#include <vector>

#include "base/error.h"
#include "render/document.h"
#include "render/face.h"
#include "render/raster.h"

namespace vv::render {

// Raster width in dots for a paper width in millimetres: 384 for 58 mm
// paper, 576 for anything else (80 mm).
int WidthFor(int paperWidthMm);

// Draws a validated (or program-built) document, black on white, width dots
// wide. Fails with "document is too long" past row 40000, or with the font
// error. Renders are serialized process-wide.
Result<Raster> Render(const Document& doc, int width);

// One deferred drawing step; steps are collected during layout and executed
// once the raster's height is known.
struct drawOp {
  Face* face = nullptr;  // unset for a rule
  int x = 0;             // left end of the baseline
  int y = 0;             // baseline row, or top row of a rule
  std::string text;
  bool rule = false;
};

struct faceSet;

// The layout of a document: its drawing steps and the raster height. Fails
// with "document is too long". The caller holds the render lock.
struct pageLayout {
  std::vector<drawOp> ops;
  int height = 0;
};
Result<pageLayout> layoutDocument(const Document& doc, const faceSet& faces, int width);

}  // namespace vv::render
