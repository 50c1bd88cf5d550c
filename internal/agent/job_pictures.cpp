/*
 * Keeps drawn pictures as numbered PNG files with a JSON index, newest first, within a count and a
 * byte limit. KeepJobPicture gives a picture its number and queues it for the shared writer, while
 * Keep encodes and stores one directly. Keep and RemoveAll change the folder under a lock file
 * beside it, so threads and processes take turns; List and Read take no lock. The index decides
 * which pictures stay: store writes the PNG, then the index, then removes the files the index does
 * not name.
 */
#include "agent/job_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "agent/picture_writer.h"
#include "base/fs.h"
#include "config/config.h"
#include "render/png.h"

namespace vv::agent {
namespace {

constexpr const char* kIndexFile = "index.json";

struct Index {
  std::vector<KeptJob> Jobs;
  static auto jsonFields() { return std::tuple{json::F("jobs", &Index::Jobs)}; }
};

// Picture numbers are microseconds since the epoch (see NewPictureNumber).
int64_t nextNumber(const std::vector<KeptJob>& kept) {
  // The index may hold a number ahead of this computer's clock, for instance after the clock was
  // set back. With 500 as the highest kept and 400 from the clock, the result is 501, so the new
  // picture still sorts first.
  int64_t last = 0;
  for (const auto& k : kept) last = std::max(last, k.Image);
  return std::max(NewPictureNumber(), last + 1);
}

bool numbered(const std::vector<KeptJob>& kept, int64_t image) {
  return std::any_of(kept.begin(), kept.end(), [&](const KeptJob& k) { return k.Image == image; });
}

// Keeps the newest entries within both bounds (their files go as strays).
void prune(std::vector<KeptJob>& kept, const PictureLimits& limits) {
  // Stops at the first entry that does not fit, so older ones go even if they are small enough.
  // With room for 16384 bytes and pictures of 7300, two make 14600 and a third would make 21900,
  // so two stay.
  size_t keep = 0;
  int64_t bytes = 0;
  while (keep < kept.size() && keep < limits.count && bytes + kept[keep].Bytes <= limits.bytes)
    bytes += kept[keep++].Bytes;
  kept.resize(keep);
}

std::optional<int64_t> pictureNumber(const std::string& file) {
  if (!file.ends_with(".png")) return std::nullopt;
  std::string_view digits(file.data(), file.size() - 4);
  int64_t n = 0;
  // The whole name before ".png" must be a positive number: "12x.png" stops at the x and counts as
  // no picture.
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || p != digits.data() + digits.size() || n <= 0) return std::nullopt;
  return n;
}

}  // namespace

int64_t NewPictureNumber() {
  static std::atomic<int64_t> last{0};
  int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  int64_t seen = last.load();
  // A failed exchange puts the current value into seen and tries again, so two threads cannot get
  // the same number. If the clock still reads 1000 and 1000 was given, the next is 1001.
  while (!last.compare_exchange_weak(seen, std::max(now, seen + 1))) {
  }
  // After success seen still holds the value that was replaced, so this is the number just stored.
  return std::max(now, seen + 1);
}

const Error& ErrPictureNotFound() {
  static const Error e = Error::Sentinel("picture not found");
  return e;
}

JobPictures::JobPictures(std::string dir, PictureLimits limits) : dir_(std::move(dir)), limits_(limits) {}

std::string JobPictures::PathOf(int64_t image) const { return dir_ + "/" + std::to_string(image) + ".png"; }

bool JobPictures::Has(int64_t image) const {
  struct stat st{};
  return image > 0 && ::stat(PathOf(image).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<KeptJob>> JobPictures::readIndex() const {
  auto text = fs::ReadFile(dir_ + "/" + kIndexFile);
  if (!text) {
    // Only a missing index means an empty store. Any other read error is passed on, because store
    // would otherwise write a nearly empty index and remove the existing pictures as strays.
    if (fs::IsNotExist(text.error())) return std::vector<KeptJob>{};
    return Fail(text.error());
  }
  // A damaged index starts afresh; its pictures go as strays.
  auto index = json::Decode<Index>(*text);
  if (!index) return std::vector<KeptJob>{};
  return std::move(index->Jobs);
}

Result<std::vector<KeptJob>> JobPictures::List() const {
  auto kept = readIndex();
  if (kept)
    for (auto& k : *kept) k.Picture = PathOf(k.Image);
  return kept;
}

Result<std::string> JobPictures::Read(int64_t image) const {
  if (image <= 0) return Fail(ErrPictureNotFound());
  auto bytes = fs::ReadFile(PathOf(image));
  if (!bytes && fs::IsNotExist(bytes.error())) return Fail(ErrPictureNotFound());
  return bytes;
}

Result<int64_t> JobPictures::Keep(const render::Raster& drawn, KeptJob job,
                                  const std::function<bool()>& wanted) const {
  // Encoded before the lock: other keepers wait only for the file work.
  auto png = render::EncodeInkPNG(drawn);
  if (!png) return Fail(png.error());
  auto lock = fs::FileLock::Exclusive(dir_ + ".lock");
  if (!lock) return Fail(lock.error());
  // Asked under the lock, right before the file work, so a setting turned off while this call
  // waited still counts. Nothing has been touched yet when 0 is returned.
  if (wanted && !wanted()) return 0;
  return store(*png, std::move(job));
}

Result<int64_t> JobPictures::store(const std::string& png, KeptJob job) const {
  if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return Fail(fs::SysError("mkdir", dir_, errno));
  ::chmod(dir_.c_str(), 0700);
  auto kept = readIndex();
  if (!kept) return Fail(kept.error());
  // A number chosen by the caller must be new to the index, or the write below would replace
  // another job's picture.
  if (job.Image <= 0) job.Image = nextNumber(*kept);
  else if (numbered(*kept, job.Image)) return Fail("picture " + std::to_string(job.Image) + " is kept already");
  job.Picture.clear();
  job.Bytes = static_cast<int64_t>(png.size());
  // The PNG goes before the index: a stop between the two leaves a stray file, which the next
  // store removes, and not an entry without its picture.
  if (auto w = fs::WriteFileAtomic(PathOf(job.Image), png); !w) return Fail(w.error());
  // Newest first; pictures from another process may come in any order.
  kept->insert(std::upper_bound(kept->begin(), kept->end(), job,
                                [](const KeptJob& a, const KeptJob& b) { return a.Image > b.Image; }),
               job);
  prune(*kept, limits_);
  // The old index is still in force if this fails, so only the new PNG is taken back. Older files
  // are removed after the new index is written, never before.
  if (auto w = fs::WriteFileAtomic(dir_ + "/" + kIndexFile, json::Encode(Index{*kept})); !w) {
    std::error_code ec;
    std::filesystem::remove(PathOf(job.Image), ec);
    return Fail(w.error());
  }
  removeStrays(*kept);
  // prune may have dropped the new picture itself. If the newest entry alone exceeds the room,
  // prune keeps no entry at all, and the older pictures have gone too.
  if (!numbered(*kept, job.Image))
    return Fail("picture of " + std::to_string(job.Bytes) + " bytes is larger than the room for pictures");
  return job.Image;
}

// Runs under the store's lock, so no temporary file is still being
// written: any left is from a program that stopped half-way.
void JobPictures::removeStrays(const std::vector<KeptJob>& kept) const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    std::string file = entry.path().filename().string();
    auto n = pictureNumber(file);
    // A numbered PNG is a stray when the index lacks its number; other files go only if their name
    // contains ".tmp-". The index file matches neither test and stays.
    bool stray = n ? !numbered(kept, *n) : file.find(".tmp-") != std::string::npos;
    if (stray) std::filesystem::remove(entry.path(), ec);
  }
}

Result<> JobPictures::RemoveAll() const {
  // A keeper creates the lock file before the folder: with neither there,
  // nothing was ever kept here (and no lock file is left behind).
  std::error_code ec;
  if (!std::filesystem::exists(dir_, ec) && !std::filesystem::exists(dir_ + ".lock", ec)) return {};
  auto lock = fs::FileLock::Exclusive(dir_ + ".lock");
  if (!lock) return Fail(lock.error());
  // The lock file lies beside the folder, not in it, so it outlasts the removal and later keepers
  // lock the same file.
  std::filesystem::remove_all(dir_, ec);
  if (ec) return Fail(fs::SysError("remove", dir_, ec.value()));
  return {};
}

Result<JobPictures> AppJobPictures() {
  auto dir = config::Dir();
  if (!dir) return Fail(dir.error());
  return JobPictures(*dir + "/" + std::string(kJobPicturesDir));
}

int64_t KeepJobPicture(Logger& log, const config::Config& cfg, render::Raster&& drawn, KeptJob job) {
  if (!cfg.KeepJobPictures() || drawn.height <= 0) return 0;
  // Taken here and not by the writer, so the caller has the number before the file exists. It is
  // copied out before job is moved into the task.
  job.Image = NewPictureNumber();
  int64_t image = job.Image;
  PictureTask task{.drawn = std::move(drawn),
                   .job = std::move(job),
                   .wanted =
                       [] {
                         // The cfg passed in may be old by the time the writer runs. A
                         // configuration that cannot be read counts as keeping turned off.
                         auto cfg = config::Load();
                         return cfg && cfg->KeepJobPictures();
                       },
                   .failed = [&log](std::string_view why) { log.Logf("keep picture: {}", why); }};
  if (!SharedPictureWriter().Hand(std::move(task))) {
    log.Log("keep picture: still writing earlier pictures, this one is not kept");
    return 0;
  }
  return image;
}

Result<> ForgetJobPictures() {
  auto store = AppJobPictures();
  if (!store) return Fail(store.error());
  // What waits in the queue goes, and the picture being written is let
  // finish first, so that none is written after the folder went.
  SharedPictureWriter().DropQueued();
  SharedPictureWriter().Drain();
  return store->RemoveAll();
}

}  // namespace vv::agent
