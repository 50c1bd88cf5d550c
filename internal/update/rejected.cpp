/*
 * Keeps a list of release versions in a text file, one a line. No list stays in memory: queries
 * and changes read the file afresh, and a change writes the whole list back in one atomic write.
 * Add and ContentWith both grow the list through withAdded, so a writer that uses ContentWith gets
 * the same order and limit.
 */
#include "update/rejected.h"

#include <algorithm>
#include <vector>

#include "base/fs.h"
#include "base/text.h"

namespace vv::update {
namespace {

// The newest few are plenty: the schedule only ever meets the latest.
constexpr size_t kKept = 16;

std::vector<std::string> readVersions(const std::string& path) {
  std::vector<std::string> versions;
  auto data = fs::ReadFile(path);
  // A file that cannot be read counts as an empty list.
  if (!data) return versions;
  for (auto v : text::Fields(*data)) versions.emplace_back(v);
  return versions;
}

std::string content(const std::vector<std::string>& versions) {
  std::string out;
  for (const auto& v : versions) out += v + "\n";
  return out;
}

void writeVersions(const std::string& path, const std::vector<std::string>& versions) {
  (void)fs::WriteFileAtomic(path, content(versions));
}

// New versions go last, so trimming cuts the oldest additions from the front: with 16 listed, a
// 17th erases the first. A version already listed keeps its place.
std::vector<std::string> withAdded(std::vector<std::string> versions, std::string_view version) {
  if (std::find(versions.begin(), versions.end(), version) != versions.end()) return versions;
  versions.emplace_back(version);
  if (versions.size() > kKept) versions.erase(versions.begin(), versions.end() - kKept);
  return versions;
}

}  // namespace

bool RejectedReleases::Contains(std::string_view version) const {
  if (path_.empty()) return false;
  auto versions = readVersions(path_);
  return std::find(versions.begin(), versions.end(), version) != versions.end();
}

void RejectedReleases::Add(std::string_view version) const {
  if (path_.empty() || Contains(version)) return;
  writeVersions(path_, withAdded(readVersions(path_), version));
}

std::string RejectedReleases::ContentWith(std::string_view version) const {
  return content(withAdded(readVersions(path_), version));
}

void RejectedReleases::Remove(std::string_view version) const {
  if (path_.empty()) return;
  auto versions = readVersions(path_);
  if (std::erase(versions, std::string(version)) > 0) writeVersions(path_, versions);
}

}  // namespace vv::update
