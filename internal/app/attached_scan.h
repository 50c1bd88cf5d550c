#pragma once
// Discovery of the printers plugged into this computer, run only while
// someone looks: the page asks every few seconds while its Printers tab is
// shown. Each ask answers at once with what the last discovery found and
// starts the next one unless one is under way, so the seconds the printing
// system's backends take are never spent on an answer's path.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "printer/attached.h"

namespace vv::app {

class AttachedScan {
 public:
  struct Found {
    bool finished = false;  // a discovery has ended since the program started
    std::optional<Error> error;
    std::vector<printer::AttachedPrinter> printers;
  };

  // What the last discovery found, and whether the caller is to run the
  // next one now (then Finish must follow).
  std::pair<Found, bool> Ask() {
    std::lock_guard lk(mu_);
    bool start = !running_;
    running_ = true;
    return {last_, start};
  }

  void Finish(Result<std::vector<printer::AttachedPrinter>> found) {
    std::lock_guard lk(mu_);
    running_ = false;
    last_.finished = true;
    if (found) {
      last_.error.reset();
      last_.printers = std::move(*found);
    } else {
      last_.error = found.error();
      last_.printers.clear();
    }
  }

  // The devices the last discovery found.
  std::vector<printer::AttachedPrinter> Last() {
    std::lock_guard lk(mu_);
    return last_.printers;
  }

  // The device at uri has a queue now: it is not offered any more.
  void Forget(const std::string& uri) {
    std::lock_guard lk(mu_);
    std::erase_if(last_.printers, [&](const auto& p) { return p.uri == uri; });
  }

 private:
  std::mutex mu_;
  Found last_;
  bool running_ = false;
};

}  // namespace vv::app
