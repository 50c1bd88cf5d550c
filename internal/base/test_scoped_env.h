/*
 * Changes process-wide environment variables for one scope: each constructor records the previous
 * state before changing it, and the destructor replays those records.
 */
#pragma once
// For tests: environment variables of this process set (or removed, for
// nullopt) while the object lives, and restored afterwards.
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vv::test_support {

class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, value); }
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) set(name, value);
  }
  ~ScopedEnv() {
    // Undone newest first: if A is unset and listed as 1 and then 2, the records are (unset, 1),
    // and the last restore unsets it again.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Copied before apply runs, since setenv or unsetenv may invalidate the pointer. Null means
    // unset, which is kept distinct from empty.
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vv::test_support
