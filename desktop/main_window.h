#pragma once
// The one window: the web view with the page, the menu bar, and the rules for
// closing (hides unless quitting) and for a long-hidden page (discarded to
// free the renderer; it boots afresh when the window comes back).
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/shell.h"

class QWebEngineView;
class QWebEnginePage;
class QAction;
class QMenu;

namespace vv::desktop {

struct WindowActions {
  std::function<bool()> quitting;    // may the window really close?
  std::function<void()> hideWindow;  // App.hideWindow
  std::function<void()> about;       // open the window on the about tab
  std::function<void()> quit;        // App.quit
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr auto kDiscardAfter = std::chrono::seconds(60);

  MainWindow(QWebEnginePage* page, WindowActions actions);

  QWebEngineView* View() const { return view_; }
  // Shows, restores when minimised, raises and focuses; a discarded page is
  // brought back first.
  void Present();
  // Relabels the menu bar.
  void SetLabels(const app::MenuLabels& labels);
  // For tests: how long a hidden page is kept before it is discarded.
  void SetDiscardDelay(std::chrono::milliseconds delay) { discard_.setInterval(delay); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildMenus();
  void discardPage();

  WindowActions actions_;
  QWebEngineView* view_;
  QTimer discard_;
  QMenu *appMenu_, *editMenu_, *windowMenu_;
  QAction *about_, *hide_, *hideOthers_, *showAll_, *quit_;
  QAction *undo_, *redo_, *cut_, *copy_, *paste_, *selectAll_;
  QAction *minimize_, *zoom_, *bringAllFront_;
};

}  // namespace vv::desktop
