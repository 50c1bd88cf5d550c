/*
 * Keeps a short list of release versions in a text file, one per line with the newest last. Each
 * call reads the file afresh and holds nothing in memory; with an empty path the list is always
 * empty and changes are dropped.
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
  // A missing or unreadable file counts as an empty list.
  if (!data) return versions;
  for (auto v : text::Fields(*data)) versions.emplace_back(v);
  return versions;
}

void writeVersions(const std::string& path, const std::vector<std::string>& versions) {
  std::string out;
  for (const auto& v : versions) out += v + "\n";
  (void)fs::WriteFileAtomic(path, out);
}

}  // namespace

bool RejectedReleases::Contains(std::string_view version) const {
  if (path_.empty()) return false;
  auto versions = readVersions(path_);
  return std::find(versions.begin(), versions.end(), version) != versions.end();
}

void RejectedReleases::Add(std::string_view version) const {
  // A version already listed keeps its place and does not become the newest again.
  if (path_.empty() || Contains(version)) return;
  auto versions = readVersions(path_);
  versions.emplace_back(version);
  // Additions go to the end, so the surplus is cut from the front: with 17 entries the oldest one
  // goes.
  if (versions.size() > kKept) versions.erase(versions.begin(), versions.end() - kKept);
  writeVersions(path_, versions);
}

void RejectedReleases::Remove(std::string_view version) const {
  if (path_.empty()) return;
  auto versions = readVersions(path_);
  // The file is rewritten only if something was really removed.
  if (std::erase(versions, std::string(version)) > 0) writeVersions(path_, versions);
}

}  // namespace vv::update
