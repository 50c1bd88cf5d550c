/*
 * Builds the window around a page it is given and turns menu choices and close requests into calls
 * on the supplied actions, so hiding and quitting are decided outside. Hiding and showing drive
 * one timer: a hide starts it, a show stops it, and when it runs out the page is discarded.
 * Present undoes this by making the page active again before the window is shown. Menus are built
 * once with English texts, which SetLabels later replaces in place.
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
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(233, 237, 243));
  setPalette(pal);

  view_ = new QWebEngineView(this);
  view_->setPage(page);
  // The page's own background until its first paint, so showing the window
  // never flashes white.
  page->setBackgroundColor(QColor(233, 237, 243));
  setCentralWidget(view_);

  // Fires once per hide; each new hide starts the full 60 s again.
  discard_.setSingleShot(true);
  discard_.setInterval(kDiscardAfter);
  connect(&discard_, &QTimer::timeout, this, &MainWindow::discardPage);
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
  // The slot is taken by reference so that the new action lands in the member SetLabels relabels
  // later; the page action is copied, since the handler outlives this call.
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
  // A window hidden to the tray stays hidden here, unlike with Show All, which presents it
  // regardless.
  bringAllFront_ = windowMenu_->addAction("Bring All to Front", this, [this] {
    if (isVisible()) Present();
  });
  for (auto* a : {about_, hide_, hideOthers_, showAll_, quit_, undo_, redo_, cut_, copy_, paste_, selectAll_,
                  minimize_, zoom_, bringAllFront_})
    a->setShortcutContext(Qt::WindowShortcut);
}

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
  auto* page = view_->page();
  // Leaving the discarded state reloads the page, so one that is already active is not touched and
  // keeps what it shows.
  if (page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
    page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
  show();
  // Only the minimised bit is cleared: a window maximised before it was minimised comes back
  // maximised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (actions_.quitting()) {
    event->accept();
    return;
  }
  // Without this Qt would close the window itself; refusing the event leaves the hiding to the
  // action.
  event->ignore();
  actions_.hideWindow();
}

void MainWindow::hideEvent(QHideEvent* event) {
  QMainWindow::hideEvent(event);
  // Minimising can also deliver a hide event while the window still counts as visible; the page is
  // then kept.
  if (!isVisible()) discard_.start();
}

void MainWindow::showEvent(QShowEvent* event) {
  discard_.stop();
  QMainWindow::showEvent(event);
}

void MainWindow::discardPage() {
  auto* page = view_->page();
  // Checked again when the timer fires, since discarding is only for a page out of sight, and a
  // second discard would have nothing to free.
  if (isVisible() || page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) return;
  page->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

}  // namespace vv::desktop
