#pragma once
// Pictures of what was printed: the raster the agent drew for each job
// (printed or failed, test pages included), kept as PNG files in a private
// folder of the application directory with an index of the jobs they show.
// Receipts may carry customers' details: the pictures never leave this
// computer, and they go when keeping is turned off or the computer is
// unpaired.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "base/time.h"
#include "config/config.h"
#include "render/raster.h"

namespace vv::agent {

// The newest pictures kept, and the most room they may take together.
inline constexpr size_t kMaxJobPictures = 50;
inline constexpr int64_t kMaxJobPictureBytes = int64_t{20} << 20;
// The folder's name in the application directory.
inline constexpr std::string_view kJobPicturesDir = "job-pictures";

// One kept job as the index records it.
struct KeptJob {
  int64_t Image = 0;  // the picture's number: unique and increasing
  int64_t JobID = 0;  // 0 for a test page
  std::string Type;   // the job's type, or "test"
  std::string Purpose;
  std::string Printer;
  bool OK = false;
  std::string Error;
  std::string At;     // when the outcome was known, RFC 3339 in UTC
  int64_t Bytes = 0;  // the PNG file's size
  std::string Picture;  // the PNG file's path: filled by List, not stored
  static auto jsonFields() {
    using K = KeptJob;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("image", &K::Image),         F("job_id", &K::JobID),  F("type", &K::Type),
                      F("purpose", &K::Purpose, omit), F("printer", &K::Printer), F("ok", &K::OK),
                      F("error", &K::Error, omit),   F("at", &K::At),         F("bytes", &K::Bytes),
                      F("picture", &K::Picture, omit)};
  }
};

// The store in one folder. Safe to use from several threads and processes
// at once (a lock file beside the folder orders the changes).
// How many pictures a store keeps, and how much room they may take.
struct PictureLimits {
  size_t count = kMaxJobPictures;
  int64_t bytes = kMaxJobPictureBytes;
};

class JobPictures {
 public:
  explicit JobPictures(std::string dir, PictureLimits limits = {});

  // Writes the picture of job, then removes the oldest pictures beyond the
  // bounds. Returns the picture's number: job.Image when set (from
  // NewPictureNumber), else a new one. The size is filled in.
  // wanted, when set, is asked once the store is locked: false keeps
  // nothing and answers 0.
  Result<int64_t> Keep(const render::Raster& drawn, KeptJob job,
                       const std::function<bool()>& wanted = nullptr) const;
  // The kept jobs, newest first, each with its picture's path.
  Result<std::vector<KeptJob>> List() const;
  // Where picture image is (or would be) kept.
  std::string PathOf(int64_t image) const;
  // The PNG file's bytes; ErrPictureNotFound when it is not kept.
  Result<std::string> Read(int64_t image) const;
  bool Has(int64_t image) const;
  // Deletes the folder with everything in it.
  Result<> RemoveAll() const;

  const std::string& Dir() const { return dir_; }

 private:
  Result<std::vector<KeptJob>> readIndex() const;
  Result<int64_t> store(const std::string& png, KeptJob job) const;
  // Removes the PNG files the index does not name.
  void removeStrays(const std::vector<KeptJob>& kept) const;

  std::string dir_;
  PictureLimits limits_;
};

const Error& ErrPictureNotFound();

// A number for a picture about to be kept, before it is written: greater
// than any this process gave before, and never used again for another
// picture, not even after the folder was deleted, so that an old history
// row can never show a newer receipt.
int64_t NewPictureNumber();

// The store of the application directory.
Result<JobPictures> AppJobPictures();

// Hands the picture of a finished job to the shared writer, which keeps it
// in the background when keeping is on (in cfg, and again when read afresh
// under the store's lock, so nothing is written once it was turned off).
// Returns the number the picture will have; 0 when nothing was handed over
// (keeping off, nothing drawn, the writer busy). Failures are logged:
// printing goes on regardless. Whoever passes log drains
// SharedPictureWriter() before log goes.
int64_t KeepJobPicture(Logger& log, const config::Config& cfg, render::Raster&& drawn, KeptJob job);

// Deletes every kept picture (keeping turned off, the computer unpaired),
// with those still waiting to be written.
Result<> ForgetJobPictures();

}  // namespace vv::agent
