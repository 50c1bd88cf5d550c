/*
 * Runs queued functions one at a time on a thread the shell owns, and passes events to the hub and
 * web addresses to xdg-open. RunOnMainThread and the destructor change the shared state under one
 * mutex, then wake mainLoop; the destructor also joins it, so it waits for everything queued.
 */
#include "webui/headless_shell.h"

#include <cstdlib>

#include "base/proc.h"

namespace vv::webui {

// main_ is declared last, so the mutex, queue and flag exist before mainLoop starts.
HeadlessShell::HeadlessShell(EventHub& events, Logger& log, std::function<void()> quit)
    : events_(events), log_(log), quit_(std::move(quit)), main_([this] { mainLoop(); }) {}

HeadlessShell::~HeadlessShell() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  main_.join();
}

void HeadlessShell::Emit(std::string_view event, std::string_view json) { events_.Publish(event, json); }

void HeadlessShell::OpenURL(const std::string& url) {
  log_.Logf("open in a browser: {}", url);
  if (!url.starts_with("http://") && !url.starts_with("https://")) return;
  const char* path = std::getenv("PATH");
  if (!proc::LookPath("xdg-open", path ? path : "")) return;
  // xdg-open may wait for the browser it starts; nobody waits for it.
  std::thread([url] { proc::Run(Context::Background(), {.argv = {"xdg-open", url}}); }).detach();
}

void HeadlessShell::RunOnMainThread(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void HeadlessShell::Quit() {
  if (quit_) quit_();
}

void HeadlessShell::mainLoop() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued has run
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while fn runs, so that fn can itself call RunOnMainThread, which takes mu_.
    lk.unlock();
    fn();
    lk.lock();
  }
}

}  // namespace vv::webui
