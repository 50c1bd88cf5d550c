#include "agent/picture_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace vv::agent {
namespace {

constexpr int kWriterNice = 10;

Result<int64_t> keep(PictureTask& task) {
  if (!task.store) {
    auto store = AppJobPictures();
    if (!store) return Fail(store.error());
    task.store = std::move(*store);
  }
  return task.store->Keep(task.drawn, std::move(task.job), task.wanted);
}

// Takes the task by value so its raster is freed as soon as it is written.
void write(PictureTask task) {
  auto kept = keep(task);
  if (!kept && task.failed) task.failed(kept.error().Message());
}

// A picture can wait; printing should not: the writer runs at a low
// priority, so that a receipt drawn while it encodes gets the processor.
void yieldToPrinting() {
#ifdef __linux__
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice);
#endif
}

}  // namespace

PictureWriter::PictureWriter(size_t capacity) : capacity_(capacity), thread_([this] { loop(); }) {}

PictureWriter::~PictureWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool PictureWriter::Hand(PictureTask task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void PictureWriter::Drain() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return queue_.empty() && !writing_; });
}

bool PictureWriter::pendingLocked(int64_t image) const {
  return image > 0 && (writing_ == image || std::any_of(queue_.begin(), queue_.end(), [&](const PictureTask& t) {
                         return t.job.Image == image;
                       }));
}

bool PictureWriter::Pending(int64_t image) {
  std::lock_guard lock(mu_);
  return pendingLocked(image);
}

void PictureWriter::Await(int64_t image) {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return !pendingLocked(image); });
}

void PictureWriter::DropQueued() {
  std::deque<PictureTask> dropped;
  {
    std::lock_guard lock(mu_);
    dropped.swap(queue_);
  }
  idle_.notify_all();
}

void PictureWriter::loop() {
  yieldToPrinting();
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // Stopping still writes what was handed over.
    if (queue_.empty()) return;
    PictureTask task = std::move(queue_.front());
    queue_.pop_front();
    writing_ = std::max<int64_t>(task.job.Image, 1);
    lock.unlock();
    write(std::move(task));
    lock.lock();
    writing_ = 0;
    idle_.notify_all();
  }
}

PictureWriter& SharedPictureWriter() {
  static PictureWriter writer;
  return writer;
}

}  // namespace vv::agent
