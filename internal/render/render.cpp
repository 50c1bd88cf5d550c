/*
 * Rendering runs in two passes because the raster's height is unknown until layout ends.
 * layoutDocument feeds the blocks to Layout, which wraps and measures text, records drawOps and
 * moves a cursor down the page. Render then allocates a white raster of that height and replays
 * the ops in order. Measuring and drawing use the same faces, so one lock is held across both
 * passes.
 */
#include "render/render.h"

#include <vector>

#include "render/face_set.h"
#include "render/wrap.h"

namespace vv::render {
namespace {

constexpr int kMargin = 4;
constexpr int kTop = 6;
constexpr int kBottom = 6;
constexpr int kLineGap = 3;
constexpr int kSepHeight = 16;
constexpr int kSepOffset = 6;
constexpr int kRowGutter = 22;  // space kept free between a row's columns
constexpr int kMaxRows = 40000;
constexpr int kDash = 6;

// Turns blocks into drawing steps, moving the cursor y down the page.
class Layout {
 public:
  Layout(const faceSet& faces, int width) : faces_(faces), w_(width) {}

  void add(const Block& b) {
    if (b.T == "text") text(b);
    else if (b.T == "row") row(b);
    else if (b.T == "sep") sep();
    else if (b.T == "feed") y_ += faces_.normal->lineHeight() + kLineGap;
  }

  int y() const { return y_; }
  std::vector<drawOp>& ops() { return ops_; }

 private:
  int printable() const { return w_ - 2 * kMargin; }

  // The op keeps a pointer to the face, so the face set must outlive the ops.
  void put(Face& f, int x, std::string s) { ops_.push_back({&f, x, y_ + f.ascent(), std::move(s), false}); }
  void nextLine(Face& f) { y_ += f.lineHeight() + kLineGap; }

  void text(const Block& b) {
    Face& f = faces_.pick(b.Size, b.Bold);
    for (auto& line : wrap(f, b.Text, printable())) {
      int lw = f.measure(line);
      // Centring uses integer division: with w_ 384 and lw 101, x = (384 - 101 - 8) / 2 + 4 = 141,
      // which leaves 137 free dots on the left and 138 on the right.
      int x = kMargin;
      if (b.Align == "right") x = w_ - lw - kMargin;
      else if (b.Align == "center") x = (w_ - lw - 2 * kMargin) / 2 + kMargin;
      put(f, x, std::move(line));
      nextLine(f);
    }
  }

  void row(const Block& b) {
    Face& f = faces_.pick(b.Size, b.Bold);
    int t = w_ - f.measure(b.Right);
    // The left text must keep at least a third of the printable width. At w_ 576 that is 568 / 3 =
    // 189, so t must be at least 211 and the right text at most 365 dots wide.
    if (t - kRowGutter >= printable() / 3) {
      auto lines = wrap(f, b.Left, t - kRowGutter);
      // An empty left text wraps to no lines; one blank line is added so the right text is still
      // placed and the cursor still moves.
      if (lines.empty()) lines.emplace_back();
      for (size_t i = 0; i < lines.size(); ++i) {
        put(f, kMargin, std::move(lines[i]));
        if (i == 0) put(f, t - kMargin, b.Right);
        nextLine(f);
      }
      return;
    }
    // The right text is too wide to share a line: it goes below the left.
    for (auto& line : wrap(f, b.Left, printable())) {
      put(f, kMargin, std::move(line));
      nextLine(f);
    }
    put(f, t - kMargin, b.Right);
    nextLine(f);
  }

  void sep() {
    ops_.push_back({nullptr, 0, y_ + kSepOffset, {}, true});
    y_ += kSepHeight;
  }

  const faceSet& faces_;
  int w_;
  int y_ = kTop;
  std::vector<drawOp> ops_;
};

// Two rows of 6-dot dashes with 6-dot gaps, counted from column 0.
void drawRule(Raster& r, int top) {
  for (int y = top; y < top + 2 && y < r.height; ++y) {
    if (y < 0) continue;
    uint8_t* row = r.row(y);
    for (int x = kMargin; x <= r.width - kMargin - 1; ++x)
      if ((x / kDash) % 2 == 0) row[x] = 0;
  }
}

}  // namespace

int WidthFor(int paperWidthMm) { return paperWidthMm == 58 ? 384 : 576; }

Result<pageLayout> layoutDocument(const Document& doc, const faceSet& faces, int width) {
  Layout layout(faces, width);
  for (const Block& b : doc.Blocks) {
    layout.add(b);
    // Checked after each block, before a raster exists, so an overlong document fails without
    // allocating its pixels. The bottom margin is not counted.
    if (layout.y() > kMaxRows) return Fail("document is too long");
  }
  return pageLayout{std::move(layout.ops()), layout.y() + kBottom};
}

Result<Raster> Render(const Document& doc, int width) {
  auto faces = facesFor(width);
  if (!faces) return Fail(faces.error());
  std::lock_guard lock(renderLock());
  auto page = layoutDocument(doc, **faces, width);
  if (!page) return Fail(page.error());
  Raster raster(width, page->height, 255);
  for (const drawOp& op : page->ops) {
    if (op.rule) drawRule(raster, op.y);
    else if (!op.text.empty()) op.face->draw(raster, op.x, op.y, op.text);
  }
  return raster;
}

}  // namespace vv::render
