#pragma once
// The tray icon and its menu: a disabled status line, open / settings /
// about (each opens the window on a tab), quit. Either mouse button opens
// the menu.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <string>

#include "app/shell.h"

namespace vv::desktop {

struct TrayActions {
  std::function<void(const std::string& tab)> openTab;
  std::function<void()> quit;
};

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(const QIcon& icon, TrayActions actions, QObject* parent);

  void SetStatus(const std::string& label);
  void SetTooltip(const std::string& tooltip);
  void SetLabels(const app::MenuLabels& labels);
  void SetVisible(bool visible);

  QSystemTrayIcon& Icon() { return icon_; }
  QMenu& Menu() { return menu_; }
  QAction* Status() const { return status_; }
  QAction* Open() const { return open_; }
  QAction* Settings() const { return settings_; }
  QAction* About() const { return about_; }
  QAction* Quit() const { return quit_; }

 private:
  TrayActions actions_;
  QSystemTrayIcon icon_;
  QMenu menu_;
  QAction *status_, *open_, *settings_, *about_, *quit_;
};

}  // namespace vv::desktop
