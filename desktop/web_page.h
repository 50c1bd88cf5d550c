#pragma once
// The window's page: writes the page's script errors to the program's log.
#include <QWebEnginePage>

#include "base/log.h"

namespace vv::desktop {

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, Logger& log, QObject* parent)
      : QWebEnginePage(profile, parent), log_(log) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (level != ErrorMessageLevel) return;
    log_.Logf("page: {} ({}:{})", message.toStdString(), source.toStdString(), line);
  }

 private:
  Logger& log_;
};

}  // namespace vv::desktop
