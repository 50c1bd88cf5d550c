// render FILE|- [--paper 58|80] [--png OUT] [--escpos OUT]: the receipt
// pipeline of a print job without a printer: check the document, draw it and
// write the picture and/or the ESC/POS bytes the printer would get.
#include <iostream>
#include <iterator>
#include <memory>

#include "base/fs.h"
#include "command.h"
#include "usage.h"
#include "render/escpos.h"
#include "render/job_document.h"
#include "render/png.h"
#include "render/render.h"
#include "output.h"

namespace vv::cli {
namespace {

// Turns one JSON print document into a raster and, as asked, into output files. The callback hands
// the parsed options to renderDocument, which reads, decodes, draws and writes in that order and
// stops at the first error, so a document that fails to decode or draw leaves no output. The
// helpers only return errors; the callback turns them into a message and an exit code. A "-" means
// standard input for FILE and standard output for --escpos, but --png has no such case here.
struct RenderOptions {
  std::string file;
  int paper = 80;
  std::string png;
  std::string escpos;
};

Result<std::string> readInput(const std::string& file) {
  if (file != "-") return fs::ReadFile(file);
  // Stream buffer iterators keep whitespace and newlines, so the decoder gets the input byte for
  // byte.
  std::string data(std::istreambuf_iterator<char>(std::cin), {});
  if (std::cin.bad()) return Fail("read standard input");
  return data;
}

Result<> writeOutput(const std::string& path, std::string_view bytes) {
  if (path != "-") return fs::WriteFileAtomic(path, bytes);
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Without the flush, bytes could still sit in the buffer when the state is checked, and a full
  // disk would pass as success.
  std::cout.flush();
  if (!std::cout) return Fail("write standard output");
  return {};
}

Result<> renderDocument(const RenderOptions& o) {
  auto json = readInput(o.file);
  if (!json) return Fail(json.error());
  auto doc = render::DecodeJobDocument(*json);
  if (!doc) return Fail(doc.error());
  auto raster = render::Render(*doc, render::WidthFor(o.paper));
  if (!raster) return Fail(raster.error());
  // The PNG goes first: if it fails, no ESC/POS bytes are written, but if those fail, the finished
  // PNG stays.
  if (!o.png.empty())
    if (auto w = render::WritePNG(*raster, o.png); !w) return w;
  if (!o.escpos.empty())
    if (auto w = writeOutput(o.escpos, render::Encode(*raster, *doc)); !w) return w;
  // The size is printed only when no output was asked for, so this text cannot mix with ESC/POS
  // bytes sent to standard output.
  if (o.png.empty() && o.escpos.empty()) std::cout << raster->width << "x" << raster->height << "\n";
  return {};
}

const Registrar registrar("render", [](CLI::App& root) -> std::function<int()> {
  auto* cmd = root.add_subcommand("render", "Check and draw a print document; write a PNG preview and/or ESC/POS bytes");
  auto o = std::make_shared<RenderOptions>();
  cmd->add_option("FILE", o->file, "Print document JSON file, or - for standard input")->required();
  OneOf(cmd->add_option("--paper", o->paper, "Paper width in mm"), {"58", "80"})->capture_default_str();
  cmd->add_option("--png", o->png, "Write the raster as a grayscale PNG file")->type_name("FILE");
  cmd->add_option("--escpos", o->escpos, "Write the printer's ESC/POS bytes to a file, or - for standard output")
      ->type_name("FILE");
  Example(cmd, "render receipt.json --paper 58 --png preview.png");
  return [o] {
    if (auto r = renderDocument(*o); !r) {
      Err("render: {}\n", r.error().Message());
      return kExitFailure;
    }
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
