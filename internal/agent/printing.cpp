/*
 * Turns a job's document or the built-in test page into printer bytes and sends them. Both entry
 * points settle the paper width and check that a printer is named, then meet in renderAndPrint,
 * which draws, encodes and prints in that order. The first failing step ends the job and its error
 * goes back to the caller.
 */
#include "agent/printing.h"

#include <ctime>

#include <fmt/format.h>

#include "agent/identity.h"
#include "base/text.h"
#include "printer/printer.h"
#include "render/escpos.h"
#include "render/job_document.h"
#include "render/render.h"

namespace vv::agent {

int PaperOrDefault(int width) { return width == 58 ? 58 : 80; }

// A name of blanks only counts as none, and width 0 as not given. With 58 configured, a job asking
// for 0 gets 58, while one asking for 76 gets 80, because the configured width is not consulted
// for a nonzero request.
std::pair<std::string, int> JobTarget(const config::Config& cfg, const api::Job& job) {
  std::string printer(text::TrimSpace(job.Printer));
  if (printer.empty()) printer = cfg.Printer;
  int width = job.PaperWidth != 0 ? job.PaperWidth : cfg.PaperWidth;
  return {printer, PaperOrDefault(width)};
}

namespace {

Result<> renderAndPrint(const Context& ctx, const config::Config& cfg, const std::string& printer, int paperWidth,
                        const render::Document& doc, render::Raster* drawn) {
  auto raster = render::Render(doc, render::WidthFor(paperWidth));
  if (!raster) return Fail(raster.error());
  // Encoding comes before the raster is moved into drawn, since it still needs the pixels. The
  // move comes before printing, so the caller has the picture even when the printer fails.
  std::string bytes = render::Encode(*raster, doc);
  if (drawn) *drawn = std::move(*raster);
  return printer::Print(printer, bytes, cfg.NetworkPrinterList(), ctx);
}

render::Block text(std::string t, std::string align, bool bold, std::string size) {
  render::Block b;
  b.T = "text";
  b.Text = std::move(t);
  b.Align = std::move(align);
  b.Bold = bold;
  b.Size = std::move(size);
  return b;
}

render::Block row(std::string left, std::string right) {
  render::Block b;
  b.T = "row";
  b.Left = std::move(left);
  b.Right = std::move(right);
  return b;
}

// Local time as day.month.year hour:minute. tm_mon counts from 0 and tm_year from 1900, so 11 and
// 126 become 12.2026. localtime_r fills the caller's tm rather than a shared one, which matters
// when several threads print.
std::string localStamp(WallTime now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:02d}.{:02d}.{:04d} {:02d}:{:02d}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min);
}

}  // namespace

Result<> PrintDocument(const Context& ctx, const config::Config& cfg, const std::string& printer, int paperWidth,
                       std::string_view document, render::Raster* drawn) {
  auto doc = render::DecodeJobDocument(document);
  if (!doc) return Fail(doc.error());
  // A bad document is reported as such even when no printer is chosen.
  if (printer.empty()) return Fail("no printer selected");
  return renderAndPrint(ctx, cfg, printer, paperWidth, *doc, drawn);
}

std::string TestPurposeLabel(std::string_view purpose) {
  if (purpose == "receipt") return "Касса";
  if (purpose == "kitchen") return "Кухня";
  if (purpose == "bar") return "Бар";
  return "";
}

render::Document TestPage(const std::string& printer, std::string_view purpose, WallTime now) {
  render::Document doc;
  doc.V = 1;
  doc.Cut = true;
  doc.Blocks.push_back(text("Vedadu Vevad", "center", true, "large"));
  doc.Blocks.push_back(text("Тестовая печать", "center", true, ""));
  doc.Blocks.push_back(render::Block{.T = "sep"});
  std::string label = TestPurposeLabel(purpose);
  // A known purpose adds two blocks, making nine instead of seven. The match is case-sensitive, so
  // "Kitchen" gets no label.
  if (!label.empty()) {
    doc.Blocks.push_back(text(label, "center", true, "large"));
    doc.Blocks.push_back(row("Назначение", label));
  }
  doc.Blocks.push_back(row("Printer", printer));
  doc.Blocks.push_back(row("Version", Version()));
  doc.Blocks.push_back(row("Time", localStamp(now)));
  // Cyrillic, Latin, Georgian and digits on one line show on paper whether each script is drawn.
  doc.Blocks.push_back(text("АБВГД abcde ქართული 0123456789", "center", false, ""));
  return doc;
}

Result<> PrintTest(const Context& ctx, const config::Config& cfg, const std::string& printer, std::string_view purpose, int paperWidth,
                   render::Raster* drawn) {
  if (printer.empty()) return Fail("no printer selected");
  // Only an exact 58 or 80 overrides the configuration. Unlike in JobTarget, a given 76 falls back
  // to the configured width, so it prints as 58 when 58 is configured.
  int width = (paperWidth == 58 || paperWidth == 80) ? paperWidth : PaperOrDefault(cfg.PaperWidth);
  return renderAndPrint(ctx, cfg, printer, width, TestPage(printer, purpose, std::chrono::system_clock::now()),
                        drawn);
}

}  // namespace vv::agent
