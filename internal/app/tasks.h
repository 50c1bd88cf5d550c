#pragma once
// Background tasks of the App and the signal that says one has ended. Every
// task started through Tasks is waited for before the App goes away, so no
// task can outlive the object it works on.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vv::app {

// Closed once; any number of waiters.
class Signal {
 public:
  void Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return closed_; });
  }
  // True when closed within d.
  bool WaitFor(std::chrono::milliseconds d) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, d, [&] { return closed_; });
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu_);
    return cv_.wait_until(lk, deadline, [&] { return closed_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

class Tasks {
 public:
  ~Tasks() { Wait(); }

  void Go(std::function<void()> fn) {
    {
      std::lock_guard lk(mu_);
      ++running_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard lk(mu_);
      --running_;
      cv_.notify_all();
    }).detach();
  }

  // Returns once every task started so far has ended.
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return running_ == 0; });
  }
  // As Wait, but gives up at deadline: false when a task still runs.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu_);
    return cv_.wait_until(lk, deadline, [&] { return running_ == 0; });
  }

  // Work on a thread that is not a task's (a command on a front end's
  // worker) counts as a task while the returned object lives.
  class Counted {
   public:
    explicit Counted(Tasks& t) : t_(t) {
      std::lock_guard lk(t_.mu_);
      ++t_.running_;
    }
    ~Counted() {
      std::lock_guard lk(t_.mu_);
      --t_.running_;
      t_.cv_.notify_all();
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    Tasks& t_;
  };

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

}  // namespace vv::app
