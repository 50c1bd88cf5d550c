/*
 * Rendering choices are made through process-wide settings, each changed only where the
 * environment leaves it open.
 */
#include "software_rendering.h"

#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace vv::desktop {

void AddChromiumFlag(const char* flag, std::initializer_list<const char*> unlessGiven) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  for (const char* given : unlessGiven)
    if (flags.contains(given)) return;
  // Flags are space-separated: "--a" already set plus "--b" gives "--a --b"; an unset variable
  // becomes just the flag.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray(flag) : flags + " " + flag);
}

void UseSoftwareRendering() {
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // Without this the X11 platform plugin still loads a GL library at start.
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  // Listing --enable-gpu keeps a user's opposite choice; listing --disable-gpu keeps a repeated
  // call from adding it twice.
  AddChromiumFlag("--disable-gpu", {"--disable-gpu", "--enable-gpu"});
}

}  // namespace vv::desktop
