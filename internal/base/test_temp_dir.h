#pragma once
// For tests: a private temporary folder, removed with everything in it when
// the object goes.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vv::test_support {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vv-test") {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vv::test_support
