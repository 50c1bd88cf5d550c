#pragma once
// Files compiled into the program at build time: the web interface (shown by
// both the desktop window and the browser front end) and the browser's own
// runtime script. Each set is generated from a folder of the build tree.
#include <algorithm>
#include <span>
#include <string_view>

namespace vv::webui {

struct EmbeddedFile {
  std::string_view path;         // relative, "/"-separated: "index.html", "icons/print.svg"
  std::string_view contentType;  // "text/html; charset=utf-8", "image/svg+xml", ...
  std::string_view data;
};

// A set of files sorted by path.
class EmbeddedFiles {
 public:
  constexpr explicit EmbeddedFiles(std::span<const EmbeddedFile> files) : files_(files) {}

  std::span<const EmbeddedFile> All() const { return files_; }

  // The file at path (without a leading "/"), or nullptr.
  const EmbeddedFile* Find(std::string_view path) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    return it != files_.end() && it->path == path ? &*it : nullptr;
  }

 private:
  std::span<const EmbeddedFile> files_;
};

// The web interface: every file of the staged "frontend" folder (library
// vv_webassets).
const EmbeddedFiles& InterfaceFiles();

}  // namespace vv::webui
