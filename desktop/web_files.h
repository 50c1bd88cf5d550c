#pragma once
// The page's files as the program carries them.
#include <QByteArray>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace vv::desktop {

struct WebFile {
  QByteArray data;
  QByteArray mime;
};

class WebFiles {
 public:
  virtual ~WebFiles() = default;
  // path is relative to the page root, without a leading "/".
  virtual std::optional<WebFile> Find(std::string_view path) const = 0;
};

// The embedded interface; an error when the program was built without it.
Result<std::unique_ptr<WebFiles>> EmbeddedWebFiles();

// The content type for a file name, by its extension.
QByteArray MimeFor(std::string_view path);

}  // namespace vv::desktop
