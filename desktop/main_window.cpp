/*
 * Builds the window around a web view and turns menu clicks into either callbacks from actions_ or
 * editing commands on the page. The constructor creates the view and the whole menu bar, so
 * SetLabels can later rename items through the stored pointers without null checks. Show, hide and
 * state-change events all end in reportOnScreen, which passes on only real changes. The
 * hideWindow, about and quit callbacks are called unchecked and must be set; onScreenChanged may
 * be empty.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QWebEngineView>

namespace vv::desktop {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainWindow::MainWindow(QWebEnginePage* page, WindowActions actions) : actions_(std::move(actions)) {
  setObjectName("main");
  setWindowTitle("Vedadu Vevad");
  resize(1000, 720);
  setMinimumSize(880, 640);
  view_ = new QWebEngineView(this);
  view_->setPage(page);
  setCentralWidget(view_);
  buildMenus();
}

void MainWindow::buildMenus() {
  auto* bar = menuBar();
  appMenu_ = bar->addMenu("Vedadu Vevad");
  about_ = appMenu_->addAction("About Vedadu Vevad", this, [this] { actions_.about(); });
  appMenu_->addSeparator();
  hide_ = appMenu_->addAction("Hide Vedadu Vevad", this, [this] { actions_.hideWindow(); });
  hide_->setShortcut(QKeySequence("Ctrl+H"));
  // One window and no desktop-wide "other applications" to hide here: the
  // item is kept for the familiar menu, and does nothing.
  hideOthers_ = appMenu_->addAction("Hide Others");
  hideOthers_->setShortcut(QKeySequence("Ctrl+Alt+H"));
  showAll_ = appMenu_->addAction("Show All", this, [this] { Present(); });
  appMenu_->addSeparator();
  quit_ = appMenu_->addAction("Quit Vedadu Vevad", this, [this] { actions_.quit(); });
  quit_->setShortcut(QKeySequence("Ctrl+Q"));

  editMenu_ = bar->addMenu("Edit");
  // Stores the new action in the member passed by reference, so SetLabels can find it. The web
  // action is captured by value because this helper is gone by the time of a click.
  auto pageAction = [this](QAction*& slot, const char* text, const char* shortcut, QWebEnginePage::WebAction action) {
    slot = editMenu_->addAction(text, this, [this, action] { view_->triggerPageAction(action); });
    slot->setShortcut(QKeySequence(shortcut));
  };
  pageAction(undo_, "Undo", "Ctrl+Z", QWebEnginePage::Undo);
  pageAction(redo_, "Redo", "Ctrl+Shift+Z", QWebEnginePage::Redo);
  editMenu_->addSeparator();
  pageAction(cut_, "Cut", "Ctrl+X", QWebEnginePage::Cut);
  pageAction(copy_, "Copy", "Ctrl+C", QWebEnginePage::Copy);
  pageAction(paste_, "Paste", "Ctrl+V", QWebEnginePage::Paste);
  pageAction(selectAll_, "Select All", "Ctrl+A", QWebEnginePage::SelectAll);

  windowMenu_ = bar->addMenu("Window");
  minimize_ = windowMenu_->addAction("Minimize", this, [this] { showMinimized(); });
  minimize_->setShortcut(QKeySequence("Ctrl+M"));
  zoom_ = windowMenu_->addAction("Zoom", this, [this] { isMaximized() ? showNormal() : showMaximized(); });
  windowMenu_->addSeparator();
  bringAllFront_ = windowMenu_->addAction("Bring All to Front", this, [this] {
    // Unlike Show All, this leaves a hidden window hidden.
    if (isVisible()) Present();
  });
  for (auto* a : {about_, hide_, hideOthers_, showAll_, quit_, undo_, redo_, cut_, copy_, paste_, selectAll_,
                  minimize_, zoom_, bringAllFront_})
    a->setShortcutContext(Qt::WindowShortcut);
}

// Only texts change: shortcuts are held apart from them and survive relabelling.
void MainWindow::SetLabels(const app::MenuLabels& l) {
  appMenu_->setTitle("Vedadu Vevad");
  about_->setText(Q(l.about_app));
  hide_->setText(Q(l.hide_app));
  hideOthers_->setText(Q(l.hide_others));
  showAll_->setText(Q(l.show_all));
  quit_->setText(Q(l.quit_app));
  editMenu_->setTitle(Q(l.menu_edit));
  undo_->setText(Q(l.undo));
  redo_->setText(Q(l.redo));
  cut_->setText(Q(l.cut));
  copy_->setText(Q(l.copy));
  paste_->setText(Q(l.paste));
  selectAll_->setText(Q(l.select_all));
  windowMenu_->setTitle(Q(l.menu_window));
  minimize_->setText(Q(l.minimize));
  zoom_->setText(Q(l.zoom));
  bringAllFront_->setText(Q(l.bring_all_front));
}

void MainWindow::Present() {
  show();
  // Clears just the minimised bit, so a window minimised from maximised comes back maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window process ends when the agent says so, never by a close.
  event->ignore();
  // The ignored event leaves the window up; hiding it is left to whatever this request sets going.
  actions_.hideWindow();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  reportOnScreen();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  reportOnScreen();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) reportOnScreen();
}

// Qt counts a minimised window as visible, hence both tests. Maximising a shown window gives true
// against a stored true and reports nothing; minimising it gives false and reports once. onScreen_
// is updated before the callback, so an event raised inside it compares with the new state.
void MainWindow::reportOnScreen() {
  const bool now = isVisible() && !isMinimized();
  if (now == onScreen_) return;
  onScreen_ = now;
  if (actions_.onScreenChanged) actions_.onScreenChanged(now);
}

}  // namespace vv::desktop
