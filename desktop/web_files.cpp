/*
 * Finds page files in the table compiled into the program and wraps each hit in Qt byte arrays,
 * with the content type stored beside it. MimeFor works apart from that table, from the name
 * alone. EmbeddedWebFiles looks for index.html first, so a missing interface shows up as an error
 * at creation, not at the first page request.
 */
#include "web_files.h"

#include <array>
#include <utility>

#include "webui/embedded_files.h"

namespace vv::desktop {
namespace {

// The interface compiled into the program (the staged "frontend" folder).
class InterfaceFiles : public WebFiles {
 public:
  std::optional<WebFile> Find(std::string_view path) const override {
    // The webui qualifier is needed, since the bare name means this class here.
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
  // The dot is part of the match, so "app.mjs" does not match ".js". Case counts: "A.PNG" gets the
  // fallback type.
  for (auto& [ext, mime] : kTypes)
    if (path.ends_with(ext)) return mime;
  return "application/octet-stream";
}

Result<std::unique_ptr<WebFiles>> EmbeddedWebFiles() {
  if (webui::InterfaceFiles().Find("index.html")) return std::make_unique<InterfaceFiles>();
  return std::unexpected(Error::New("embedded web content not found: index.html is missing"));
}

}  // namespace vv::desktop
