// Pictures of printed receipts: showing one, printing one again, and the
// setting that keeps them.
#include <chrono>

#include "base/base64.h"
#include "agent/job_pictures.h"
#include "agent/picture_writer.h"
#include "agent/print_again.h"
#include "app/app.h"
#include "app/logo.h"
#include "base/text.h"
#include "config/config.h"

namespace vv::app {

// Changes the rows in place: an image set to 0 means that there is no picture to offer. The store
// is opened at the first row that has one, so a list without pictures costs nothing. If it cannot
// be opened, the rows stay as they are.
void ClearGonePictures(std::vector<HistoryItemView>& rows) {
  std::optional<agent::JobPictures> store;
  for (auto& row : rows) {
    if (row.Image == 0) continue;
    if (!store) {
      auto opened = agent::AppJobPictures();
      if (!opened) return;
      store = std::move(*opened);
    }
    // A picture still being written is as good as kept: JobImage waits for it.
    if (!store->Has(row.Image) && !agent::SharedPictureWriter().Pending(row.Image)) row.Image = 0;
  }
}

JobImageResult App::JobImage(int64_t image) {
  auto store = agent::AppJobPictures();
  if (!store) return {.Error = "read_failed"};
  // A picture may still be in the writer's queue. Reading without this wait could answer
  // "not_found" for a receipt that was just printed.
  agent::SharedPictureWriter().Await(image);
  auto png = store->Read(image);
  if (!png) return {.Error = png.error().Is(agent::ErrPictureNotFound()) ? "not_found" : "read_failed"};
  JobImageResult r{.OK = true, .DataURL = "data:image/png;base64," + base64::Encode(*png)};
  // The printer's name is an extra: if the list cannot be read, it stays empty and the picture is
  // returned all the same.
  if (auto kept = store->List()) {
    for (const auto& k : *kept)
      if (k.Image == image) r.Printer = k.Printer;
  }
  return r;
}

CommandResult App::PrintAgain(int64_t image, const std::string& printer) {
  auto cfg = config::Load();
  if (!cfg) return fail("save_failed", &cfg.error());
  auto job = agent::KeptJobOf(*cfg, image);
  if (!job) {
    if (job.error().Is(agent::ErrPicturesOff())) return fail("pictures_off", &job.error());
    if (job.error().Is(agent::ErrPictureNotFound())) return fail("not_found", &job.error());
    return fail("read_failed", &job.error());
  }
  std::string target = agent::ReprintTarget(*job, printer);
  // Checked before printing, so a job without a target leaves no row in the journal.
  if (target.empty()) return fail("no_printer");
  auto printed = agent::PrintAgain(life(), *cfg, *job, target);
  // The attempt is recorded before its outcome is returned, so a failed reprint has its row too.
  // Without a runner there is none to record it.
  if (auto runner = currentRunner()) {
    agent::JobResult row{.ID = job->JobID,
                         .Type = job->Type,
                         .Purpose = job->Purpose,
                         .OK = printed.has_value(),
                         .Error = printed ? "" : printed.error().Message(),
                         .At = std::chrono::system_clock::now(),
                         .Image = image,
                         .Reprint = true,
                         .Printer = target};
    runner->RecordJob(&row);
  }
  if (!printed) {
    log_.Logf("print again picture {} on {}: {}", image, text::Quote(target), printed.error().Message());
    return fail("print_failed", &printed.error());
  }
  return ok();
}

CommandResult App::SetKeepJobPictures(bool on) {
  // The configuration stores the opposite, so on = true clears NoJobPictures.
  auto saved = config::Update([&](config::Config& c) { c.NoJobPictures = !on; });
  if (!saved.ok()) return fail("save_failed", &*saved.error);
  // The setting is saved before the pictures are deleted. Switching it on deletes nothing.
  if (!on) {
    if (auto removed = agent::ForgetJobPictures(); !removed) {
      log_.Logf("delete pictures: {}", removed.error().Message());
      return fail("save_failed", &removed.error());
    }
  }
  return ok();
}

}  // namespace vv::app
