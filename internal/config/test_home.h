#pragma once
// Test helper: a private temporary home. HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME and TMPDIR point into it for the life of the object, so
// tests never touch the real user's folders.
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vv::config::testing {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/vv-home-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* sub : {"home", "config", "state", "tmp"}) std::filesystem::create_directories(root_ + "/" + sub);
    set("HOME", root_ + "/home");
    set("XDG_CONFIG_HOME", root_ + "/config");
    set("XDG_STATE_HOME", root_ + "/state");
    set("TMPDIR", root_ + "/tmp");
  }
  ~TempHome() {
    for (auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::filesystem::remove_all(root_);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  std::string configHome() const { return root_ + "/config"; }
  std::string appDir() const { return configHome() + "/VedaduVevad"; }

  // Sets (or with nullopt unsets) a variable; the old value comes back at the end.
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vv::config::testing
