#pragma once
// The one window, in the window process: the web view with the page and the
// menu bar. Closing it asks the agent to hide it; the agent decides what is
// shown and ends the whole process once the window has been hidden a while.
#include <QMainWindow>
#include <functional>

#include "app/shell.h"

class QWebEngineView;
class QWebEnginePage;
class QAction;
class QMenu;

namespace vv::desktop {

struct WindowActions {
  std::function<void()> hideWindow;            // App.hideWindow
  std::function<void()> about;                 // open the window on the about tab
  std::function<void()> quit;                  // App.quit
  std::function<void(bool)> onScreenChanged;   // shown and not minimised, or not
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(QWebEnginePage* page, WindowActions actions);

  QWebEngineView* View() const { return view_; }
  // Shows, restores when minimised, raises and focuses.
  void Present();
  // Relabels the menu bar.
  void SetLabels(const app::MenuLabels& labels);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildMenus();
  void reportOnScreen();

  WindowActions actions_;
  QWebEngineView* view_;
  bool onScreen_ = false;
  QMenu *appMenu_, *editMenu_, *windowMenu_;
  QAction *about_, *hide_, *hideOthers_, *showAll_, *quit_;
  QAction *undo_, *redo_, *cut_, *copy_, *paste_, *selectAll_;
  QAction *minimize_, *zoom_, *bringAllFront_;
};

}  // namespace vv::desktop
