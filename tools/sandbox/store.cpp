/*
 * Keeps the lasting part of the state on disk as indented JSON. Load adopts the file's contents,
 * and each later Locked call ends in persistLocked, which writes through saveLocked only when the
 * encoded text differs. Both helpers expect mu_ to be held already.
 */
#include "sandbox/store.h"

#include <cstdio>

#include "base/fs.h"
#include "base/time.h"

namespace vv::sandbox {

Store::Store(std::string statePath) : path_(std::move(statePath)) {}

Result<> Store::Load() {
  if (path_.empty()) return {};
  auto text = fs::ReadFile(path_);
  if (!text && !fs::IsNotExist(text.error())) return Fail(text.error());
  std::lock_guard lk(mu_);
  if (text) {
    Stored loaded;
    // Decoding goes into a separate Stored, so a file that fails partway leaves state_ untouched.
    if (auto r = json::DecodeInto(*text, loaded); !r) return Fail(Error::Wrap(r.error(), "state file " + path_));
    state_.stored = std::move(loaded);
  }
  return saveLocked(json::Encode(state_.stored));
}

Result<> Store::saveLocked(std::string text) {
  if (auto r = fs::WriteFileAtomic(path_, json::Indent(text) + "\n"); !r) return Fail(r.error());
  // Set only after a successful write, so a failed save is retried by the next Locked call even if
  // that changes nothing.
  lastSaved_ = std::move(text);
  return {};
}

void Store::persistLocked() {
  if (path_.empty()) return;
  // Comparing the encoded text keeps polls that change nothing from
  // rewriting the file every few seconds.
  std::string text = json::Encode(state_.stored);
  if (text == lastSaved_) return;
  if (auto r = saveLocked(std::move(text)); !r)
    std::fprintf(stderr, "sandbox: save state: %s\n", r.error().Message().c_str());
}

int64_t Store::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

std::string NowText() { return FormatRFC3339UTC(std::chrono::system_clock::now()); }

}  // namespace vv::sandbox
