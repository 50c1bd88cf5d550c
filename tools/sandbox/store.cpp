#include "sandbox/store.h"

#include <cstdio>

#include "base/fs.h"
#include "base/time.h"

namespace vv::sandbox {

Store::Store(std::string statePath) : path_(std::move(statePath)) {}

Result<> Store::Load() {
  if (path_.empty()) return {};
  auto text = fs::ReadFile(path_);
  if (!text) {
    if (fs::IsNotExist(text.error())) return {};
    return Fail(text.error());
  }
  std::lock_guard lk(mu_);
  Stored loaded;
  if (auto r = json::DecodeInto(*text, loaded); !r)
    return Fail(Error::Wrap(r.error(), "state file " + path_));
  state_.stored = std::move(loaded);
  lastSaved_ = json::Encode(state_.stored);
  return {};
}

void Store::persistLocked() {
  if (path_.empty()) return;
  // Comparing the encoded text keeps polls that change nothing from
  // rewriting the file every few seconds.
  std::string text = json::Encode(state_.stored);
  if (text == lastSaved_) return;
  if (auto r = fs::WriteFileAtomic(path_, json::Indent(text) + "\n"); !r) {
    std::fprintf(stderr, "sandbox: save state: %s\n", r.error().Message().c_str());
    return;
  }
  lastSaved_ = std::move(text);
}

int64_t Store::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

std::string NowText() { return FormatRFC3339UTC(std::chrono::system_clock::now()); }

}  // namespace vv::sandbox
