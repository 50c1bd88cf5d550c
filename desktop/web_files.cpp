#include "web_files.h"

#include <QFile>
#include <array>
#include <utility>

#include "webui/embedded_files.h"

namespace vv::desktop {
namespace {

// Serves the files compiled into the program's resources under one folder.
class ResourceFiles : public WebFiles {
 public:
  explicit ResourceFiles(QString root) : root_(std::move(root)) {}
  std::optional<WebFile> Find(std::string_view path) const override {
    if (path.find("..") != std::string_view::npos) return std::nullopt;
    QFile f(root_ + QString::fromUtf8(path.data(), qsizetype(path.size())));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return WebFile{f.readAll(), MimeFor(path)};
  }

 private:
  QString root_;
};

// The interface compiled into the program (the staged "frontend" folder).
class InterfaceFiles : public WebFiles {
 public:
  std::optional<WebFile> Find(std::string_view path) const override {
    const auto* f = webui::InterfaceFiles().Find(path);
    if (!f) return std::nullopt;
    // The bytes live in the program image for its whole life: no copy.
    return WebFile{QByteArray::fromRawData(f->data.data(), qsizetype(f->data.size())),
                   QByteArray(f->contentType.data(), qsizetype(f->contentType.size()))};
  }
};

}  // namespace

QByteArray MimeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 10> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  }};
  for (auto& [ext, mime] : kTypes)
    if (path.ends_with(ext)) return mime;
  return "application/octet-stream";
}

Result<std::unique_ptr<WebFiles>> EmbeddedWebFiles() {
  if (webui::InterfaceFiles().Find("index.html")) return std::make_unique<InterfaceFiles>();
  // Until the interface itself is in the tree, a page of the program's own
  // that shows the State it is given.
  const QString placeholder = ":/vv/placeholder/";
  if (QFile::exists(placeholder + "index.html")) return std::make_unique<ResourceFiles>(placeholder);
  return std::unexpected(Error::New("embedded web content not found: index.html is missing"));
}

}  // namespace vv::desktop
