/*
 * Keeps a list of job ids in memory and mirrors it to one JSON file. Load fills the list from the
 * file; Add and Remove change the list first and then rewrite the whole file through save, so a
 * failed save leaves memory ahead of the file. A call that would change nothing writes nothing.
 */
#include "agent/unacked_jobs.h"

#include <algorithm>
#include <tuple>

#include "base/fs.h"
#include "base/json_codec.h"
#include "config/config.h"

namespace vv::agent {

namespace {

struct StoredJobs {
  std::vector<int64_t> JobIDs;
  static auto jsonFields() { return std::tuple{json::F("job_ids", &StoredJobs::JobIDs)}; }
};

Result<std::string> filePath() {
  auto dir = config::Dir();
  if (!dir) return Fail(dir.error());
  return *dir + "/" + std::string(kUnackedJobsFile);
}

}  // namespace

UnackedJobs UnackedJobs::Load() {
  UnackedJobs out;
  auto path = filePath();
  if (!path) return out;
  auto bytes = fs::ReadFile(*path);
  StoredJobs stored;
  if (!bytes || !json::DecodeInto(*bytes, stored)) return out;
  out.ids_ = std::move(stored.JobIDs);
  // An overlong list loses its front, where the oldest ids are: of 53 stored ids the first 3 go.
  if (out.ids_.size() > kMaxUnackedJobs) out.ids_.erase(out.ids_.begin(), out.ids_.end() - kMaxUnackedJobs);
  return out;
}

bool UnackedJobs::Contains(int64_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

Result<> UnackedJobs::Add(int64_t id) {
  if (Contains(id)) return {};
  ids_.push_back(id);
  if (ids_.size() > kMaxUnackedJobs) ids_.erase(ids_.begin());
  return save();
}

Result<> UnackedJobs::Remove(int64_t id) {
  if (!Contains(id)) return {};
  std::erase(ids_, id);
  return save();
}

Result<> UnackedJobs::save() const {
  auto path = filePath();
  if (!path) return Fail(path.error());
  return fs::WriteFileAtomic(*path, json::Encode(StoredJobs{ids_}));
}

}  // namespace vv::agent
