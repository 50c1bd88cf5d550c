#pragma once
// Test support: one page's event stream (GET /api/events), read on its own
// thread while the test goes on.
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vv::webui::testing {

// Reads one event stream on its own thread, keeping everything received.
class EventReader {
 public:
  EventReader(int port, httplib::Headers headers) {
    thread_ = std::thread([this, port, headers] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(10, 0);
      c.Get("/api/events", headers, [this](const char* data, size_t len) {
        std::lock_guard lk(mu_);
        received_.append(data, len);
        return !stop_;
      });
      std::lock_guard lk(mu_);
      ended_ = true;
    });
  }
  ~EventReader() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    thread_.join();
  }
  // Waits up to 5 s for text to arrive; returns whether it did.
  bool WaitFor(const std::string& text) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5); std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lk(mu_);
        if (received_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool WaitEnded() {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5); std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lk(mu_);
        if (ended_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Received() {
    std::lock_guard lk(mu_);
    return received_;
  }

 private:
  std::mutex mu_;
  std::string received_;
  bool stop_ = false, ended_ = false;
  std::thread thread_;
};

}  // namespace vv::webui::testing
