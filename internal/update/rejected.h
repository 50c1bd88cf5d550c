#pragma once
// Releases that failed their checks or failed to start, kept in a file of
// the application folder (one version a line) so that the automatic install
// does not fetch and try the same broken release again and again. A newer
// version is a different release; the user's own install tries again.
#include <string>
#include <string_view>

namespace vv::update {

class RejectedReleases {
 public:
  // path: the file; empty keeps nothing.
  explicit RejectedReleases(std::string path) : path_(std::move(path)) {}

  bool Contains(std::string_view version) const;
  // Best effort: a release that cannot be remembered is only tried again.
  void Add(std::string_view version) const;
  void Remove(std::string_view version) const;
  // The file, and what it would hold with version added (for a writer that
  // cannot call Add).
  const std::string& Path() const { return path_; }
  std::string ContentWith(std::string_view version) const;

 private:
  std::string path_;
};

}  // namespace vv::update
