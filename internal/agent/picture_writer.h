#pragma once
// Writes the pictures of finished jobs in the background, so that encoding
// the PNG and writing the files never hold up printing: the print path only
// hands over the drawn raster. One thread and a short queue; when pictures
// come faster than they can be written, the ones that do not fit are
// dropped (a picture is a convenience, printing is never slowed for it).
// Files are written under a temporary name and renamed, so a stop at any
// moment leaves whole pictures or none.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "agent/job_pictures.h"
#include "render/raster.h"

namespace vv::agent {

// Pictures waiting to be written at most, besides the one being written.
inline constexpr size_t kPictureQueue = 4;

struct PictureTask {
  // Where to keep the picture; the application's store when not set (found
  // by the writer, so that the print path makes no file system calls).
  std::optional<JobPictures> store;
  render::Raster drawn;
  KeptJob job;  // job.Image is the number the picture gets
  // Asked under the store's lock before writing: false keeps nothing.
  std::function<bool()> wanted;
  // Told why a picture could not be kept.
  std::function<void(std::string_view)> failed;
};

class PictureWriter {
 public:
  explicit PictureWriter(size_t capacity = kPictureQueue);
  // Writes what is queued, then stops.
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Queues a picture; false (and nothing queued) when the queue is full.
  bool Hand(PictureTask task);
  // Returns once everything handed over so far is written.
  void Drain();
  // Whether picture image is handed over and not yet written (or dropped).
  bool Pending(int64_t image);
  // Returns once picture image is written or dropped.
  void Await(int64_t image);
  // Forgets what is queued; a picture being written is finished.
  void DropQueued();

 private:
  void loop();
  bool pendingLocked(int64_t image) const;

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<PictureTask> queue_;
  int64_t writing_ = 0;  // the number of the picture being written
  bool stopping_ = false;
  std::thread thread_;
};

// The writer the agent and the window share; it lives until the program
// ends. Whoever hands it pictures with a logger drains it before the
// logger goes.
PictureWriter& SharedPictureWriter();

}  // namespace vv::agent
