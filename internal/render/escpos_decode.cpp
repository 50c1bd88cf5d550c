/*
 * Walks the stream with one cursor, pos_, and hands each position to a handler chosen by its first
 * byte. Each handler must move pos_ forward, or the loop in run would not end. Dots gather as
 * packed rows in rowBits_ and become pixels in finishRaster, once the height is known. Problems
 * are noted along the way, and decoding goes on after them unless a command is cut short.
 */
#include "render/escpos_decode.h"

#include <fmt/format.h>

#include <algorithm>

namespace vv::render {
namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char GS = 0x1D;

// Good for one run, since run moves the result out. in_ is only a view, so the bytes must outlive
// the decoder.
class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}

  DecodedESCPOS run() {
    while (pos_ < in_.size()) {
      unsigned char b = byte(pos_);
      if (b == ESC) escape();
      else if (b == GS) groupSeparator();
      else plain(b);
    }
    finishRaster();
    return std::move(out_);
  }

 private:
  unsigned char byte(size_t i) const { return static_cast<unsigned char>(in_[i]); }
  size_t left() const { return in_.size() - pos_; }
  void problem(std::string p) { out_.problems.push_back(std::move(p)); }

  // Needs n bytes from the current position (command included).
  bool have(size_t n, std::string_view name) {
    // On a short command pos_ jumps to the end, so the leftover bytes are not taken for text.
    // Callers must return at once on false.
    if (left() >= n) return true;
    problem(fmt::format("truncated {} at byte {}", name, pos_));
    pos_ = in_.size();
    return false;
  }

  // Skips only the bytes it reports, as the number of parameters is not known; those are then read
  // as ordinary input. After 1B 21 08, the 08 is a second problem.
  void unknown(size_t length) {
    std::string hex;
    for (size_t i = 0; i < length && pos_ + i < in_.size(); ++i) hex += fmt::format("{}{:02X}", i ? " " : "", byte(pos_ + i));
    problem(fmt::format("unknown command {} at byte {}", hex, pos_));
    pos_ += std::min(length, left());
  }

  void escape() {
    if (!have(2, "ESC command")) return;
    switch (byte(pos_ + 1)) {
      case '@': pos_ += 2; return;
      case 'p':
        if (!have(5, "ESC p")) return;
        out_.drawer = true;
        pos_ += 5;
        return;
      case 'd':
        if (!have(3, "ESC d")) return;
        out_.feedLines += byte(pos_ + 2);
        pos_ += 3;
        return;
      default: unknown(2);
    }
  }

  void groupSeparator() {
    if (!have(2, "GS command")) return;
    unsigned char c = byte(pos_ + 1);
    if (c == 'V') return cutCommand();
    if (c == 'v' && left() >= 3 && byte(pos_ + 2) == '0') return band();
    unknown(left() >= 3 && c == 'v' ? 3 : 2);
  }

  void cutCommand() {
    if (!have(3, "GS V")) return;
    unsigned char m = byte(pos_ + 2);
    // These four modes end the command; any other is read with one more byte, as in 1D 56 42 00.
    size_t length = (m == 0 || m == 1 || m == '0' || m == '1') ? 3 : 4;
    if (!have(length, "GS V")) return;
    out_.cut = true;
    pos_ += length;
  }

  void band() {
    if (!have(8, "raster band header")) return;
    size_t bytesPerRow = byte(pos_ + 4) | (byte(pos_ + 5) << 8);
    size_t rows = byte(pos_ + 6) | (byte(pos_ + 7) << 8);
    size_t start = pos_ + 8;
    size_t available = in_.size() - start;
    // Only whole rows count: 3 bytes of data at 2 bytes per row give one row. A width of 0 gives
    // none and avoids the division.
    size_t complete = bytesPerRow ? std::min(rows, available / bytesPerRow) : 0;
    if (complete < rows) problem(fmt::format("truncated raster band at byte {}: {} of {} rows", pos_, complete, rows));
    if (byte(pos_ + 3) != 0 && byte(pos_ + 3) != '0') problem(fmt::format("raster band mode {} at byte {}", byte(pos_ + 3), pos_));
    addRows(std::string_view(in_).substr(start, complete * bytesPerRow), bytesPerRow, complete);
    // Skips all the rows the header announced, so the rest of a partial row is not read as text.
    pos_ = std::min(in_.size(), start + rows * bytesPerRow);
  }

  void addRows(std::string_view data, size_t bytesPerRow, size_t rows) {
    if (rows == 0) return;
    // The first band with a complete row sets the width. It cannot be 0 here, which the divisions
    // by widthBytes_ rely on.
    if (widthBytes_ == 0) widthBytes_ = bytesPerRow;
    if (bytesPerRow != widthBytes_)
      problem(fmt::format("raster band {} bytes wide after bands {} bytes wide", bytesPerRow, widthBytes_));
    for (size_t r = 0; r < rows; ++r) {
      // Tests the size with this row already added: at 72 bytes per row, 116508 rows fit.
      if ((rowBits_.size() / widthBytes_ + 1) * widthBytes_ * 8 > kMaxDecodedDots) {
        problem("raster too large, rest dropped");
        return;
      }
      // Rows of a different width are cut or padded to the first band's.
      std::string row(data.substr(r * bytesPerRow, std::min(bytesPerRow, widthBytes_)));
      row.resize(widthBytes_, '\0');
      rowBits_ += row;
    }
  }

  void plain(unsigned char b) {
    if (b >= 0x20 || b == '\n' || b == '\r' || b == '\t') out_.text += static_cast<char>(b);
    else problem(fmt::format("unexpected byte {:02X} at byte {}", b, pos_));
    ++pos_;
  }

  void finishRaster() {
    if (widthBytes_ == 0) return;
    // The width is in whole bytes, so a raster 13 pixels wide comes back 16 wide.
    int width = static_cast<int>(widthBytes_ * 8);
    int height = static_cast<int>(rowBits_.size() / widthBytes_);
    out_.raster = Raster(width, height, 255);
    for (int y = 0; y < height; ++y) {
      const char* bits = rowBits_.data() + static_cast<size_t>(y) * widthBytes_;
      uint8_t* px = out_.raster.row(y);
      for (int x = 0; x < width; ++x)
        if (static_cast<unsigned char>(bits[x / 8]) & (0x80 >> (x % 8))) px[x] = 0;
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  size_t widthBytes_ = 0;
  std::string rowBits_;
  DecodedESCPOS out_;
};

}  // namespace

DecodedESCPOS DecodeESCPOS(std::string_view bytes) { return Decoder(bytes).run(); }

}  // namespace vv::render
