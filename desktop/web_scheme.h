#pragma once
// The page's own address space: a custom URL scheme answered from memory, so
// the program opens no TCP port for its window.
#include <QWebEngineUrlSchemeHandler>
#include <memory>

#include "web_files.h"

namespace vv::desktop {

inline constexpr char kScheme[] = "vedadu";
// The page's start address.
inline constexpr char kStartURL[] = "vedadu://app/";

// Must run before the QApplication is created.
void RegisterScheme();

// Whether url is one of the page's own addresses. The window shows nothing
// else: any other document would get the bridge to every command.
bool IsAppAddress(const QUrl& url);

// Serves the embedded files at the root, plus "runtime.js", the script that
// gives the page its bridge to the application.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  SchemeHandler(std::unique_ptr<WebFiles> files, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::unique_ptr<WebFiles> files_;
  QByteArray runtime_;
};

}  // namespace vv::desktop
