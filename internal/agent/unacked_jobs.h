#pragma once
// Jobs that were printed but whose acknowledgement did not reach the server.
// The server offers such a job again; it must then be acknowledged, not
// printed a second time (a broken acknowledgement would otherwise mean
// endless duplicate tickets). The ids survive restarts in
// "unacked_jobs.json" in the application directory; only the newest
// kMaxUnackedJobs are kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vv::agent {

inline constexpr size_t kMaxUnackedJobs = 50;
inline constexpr std::string_view kUnackedJobsFile = "unacked_jobs.json";

class UnackedJobs {
 public:
  // The ids kept in the application directory; an unreadable file counts
  // as none.
  static UnackedJobs Load();

  bool Contains(int64_t id) const;
  // Each saves at once (0600, atomically); a failed save is returned and the
  // change is kept in memory.
  Result<> Add(int64_t id);
  Result<> Remove(int64_t id);

  const std::vector<int64_t>& IDs() const { return ids_; }

 private:
  Result<> save() const;
  std::vector<int64_t> ids_;  // oldest first
};

}  // namespace vv::agent
