/*
 * Finds a kept job by its picture number and sends that picture to a printer again. KeptJobOf
 * looks the job up in the store; PrintAgain turns its PNG back into dots and encodes them with
 * nothing added but a cut.
 */
#include "agent/print_again.h"

#include "agent/picture_writer.h"
#include "base/text.h"
#include "printer/printer.h"
#include "render/escpos.h"
#include "render/png.h"

namespace vv::agent {

const Error& ErrPicturesOff() {
  static const Error e = Error::Sentinel("pictures of printed receipts are not kept");
  return e;
}

Result<KeptJob> KeptJobOf(const config::Config& cfg, int64_t image) {
  if (!cfg.KeepJobPictures()) return Fail(ErrPicturesOff());
  auto store = AppJobPictures();
  if (!store) return Fail(store.error());
  // The wait comes before List, so a picture still queued or being written is in the store, or
  // dropped, when the list is read.
  SharedPictureWriter().Await(image);
  auto kept = store->List();
  if (!kept) return Fail(kept.error());
  for (auto& k : *kept)
    if (k.Image == image) return std::move(k);
  return Fail(Error::WrapWith(ErrPictureNotFound(), "picture " + std::to_string(image) + " is not kept"));
}

std::string ReprintTarget(const KeptJob& job, std::string_view printer) {
  // A printer of only spaces counts as none.
  std::string chosen(text::TrimSpace(printer));
  return chosen.empty() ? job.Printer : chosen;
}

Result<> PrintAgain(const Context& ctx, const config::Config& cfg, const KeptJob& job, std::string_view printer) {
  std::string target = ReprintTarget(job, printer);
  if (target.empty()) return Fail("no printer selected");
  auto dots = render::ReadPNG(job.Picture);
  if (!dots) return Fail(dots.error());
  render::Document finish;
  finish.Cut = true;
  return printer::Print(target, render::Encode(*dots, finish), cfg.NetworkPrinterList(), ctx);
}

}  // namespace vv::agent
