#include "qt_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "gui_thread.h"

namespace vv::desktop {
namespace {

// Long enough for a busy GUI thread; short enough that a caller racing the
// end of the event loop does not hang.
constexpr auto kHideWait = std::chrono::seconds(5);

QPalette DarkPalette() {
  QPalette p;
  const QColor window(37, 50, 67), base(32, 45, 65), text(229, 231, 235), disabled(120, 130, 145);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(130, 40, 72));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(201, 107, 141));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

}  // namespace

void ApplyAppearance(app::Appearance appearance) {
  static const QString systemStyle = QApplication::style()->name();
  static const QPalette systemPalette = QApplication::palette();
  switch (appearance) {
    case app::Appearance::Light: {
      auto* fusion = QStyleFactory::create("Fusion");
      QApplication::setStyle(fusion);
      QApplication::setPalette(fusion->standardPalette());
      break;
    }
    case app::Appearance::Dark:
      QApplication::setStyle(QStyleFactory::create("Fusion"));
      QApplication::setPalette(DarkPalette());
      break;
    case app::Appearance::System:
      QApplication::setStyle(QStyleFactory::create(systemStyle));
      QApplication::setPalette(systemPalette);
      break;
  }
}

QtShell::QtShell(MainWindow& window, Tray& tray, Bridge& bridge) : window_(window), tray_(tray), bridge_(bridge) {
  // A page that boots afresh (after it was discarded while hidden, or on a
  // reload) listens for nothing until its script says so.
  auto* page = window_.View()->page();
  connections_.push_back(QObject::connect(page, &QWebEnginePage::loadStarted, &window_, [this] { navigateHeard_ = false; }));
  connections_.push_back(QObject::connect(page, &QWebEnginePage::lifecycleStateChanged, &window_,
                                         [this](QWebEnginePage::LifecycleState state) {
                                           if (state == QWebEnginePage::LifecycleState::Discarded)
                                             navigateHeard_ = false;
                                         }));
  connections_.push_back(QObject::connect(&bridge_, &Bridge::pageListening, &window_, [this](const QString& event) {
    if (event != "navigate") return;
    navigateHeard_ = true;
    if (pendingTab_.isEmpty()) return;
    bridge_.Emit("navigate", pendingTab_.toStdString());
    pendingTab_.clear();
  }));
}

QtShell::~QtShell() {
  for (auto& c : connections_) QObject::disconnect(c);
}

void QtShell::ShowWindow() {
  PostToGui(&window_, [this] { window_.Present(); });
}

void QtShell::HideWindow() {
  // Checked on the GUI thread: after a wait that gave up, the window may be
  // gone by the time this runs.
  RunOnGuiAndWait(
      [window = QPointer<MainWindow>(&window_)] {
        if (window) window->hide();
      },
      kHideWait);
}

void QtShell::SetTrayStatus(const std::string& label) {
  PostToGui(&tray_, [this, label] { tray_.SetStatus(label); });
}

void QtShell::SetTrayTooltip(const std::string& tooltip) {
  PostToGui(&tray_, [this, tooltip] { tray_.SetTooltip(tooltip); });
}

void QtShell::SetMenuLabels(const app::MenuLabels& labels) {
  PostToGui(&window_, [this, labels] {
    tray_.SetLabels(labels);
    window_.SetLabels(labels);
  });
}

void QtShell::SetTrayVisible(bool visible) {
  PostToGui(&tray_, [this, visible] { tray_.SetVisible(visible); });
}

void QtShell::Emit(std::string_view event, std::string_view json) {
  if (event != "navigate") return bridge_.Emit(event, json);
  // A tab asked for while the page is not listening (it is booting, or was
  // discarded and comes back with the window) would be lost: it is kept and
  // sent again once the page listens.
  PostToGui(&window_, [this, tab = QString::fromUtf8(json.data(), qsizetype(json.size()))] {
    if (!navigateHeard_) pendingTab_ = tab;
    bridge_.Emit("navigate", tab.toStdString());
  });
}

void QtShell::OpenURL(const std::string& url) {
  PostToGui(qApp, [url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
}

void QtShell::SetAppearance(app::Appearance appearance) {
  PostToGui(qApp, [appearance] { ApplyAppearance(appearance); });
}

void QtShell::RunOnMainThread(std::function<void()> fn) { PostToGui(qApp, std::move(fn)); }

Result<std::optional<std::string>> QtShell::PrepareRestart() {
  // Shared with the GUI thread's step, which may still run after this wait
  // gave up: it must not write into this frame then.
  auto shown = std::make_shared<std::atomic<bool>>(false);
  auto prepare = [this, shown] {
    *shown = window_.isVisible() && !window_.isMinimized();
    if (releaseInstance) releaseInstance();
  };
  if (!RunOnGuiAndWait(prepare, kHideWait))
    return Fail("the window did not give up its single-instance channel in time");
  return std::optional<std::string>(*shown ? kWindowShown : kWindowHidden);
}

void QtShell::RestartAbandoned() {
  if (reclaimInstance) PostToGui(qApp, reclaimInstance);
}

void QtShell::Quit() {
  quitting_ = true;
  PostToGui(qApp, [] { QCoreApplication::quit(); });
}

}  // namespace vv::desktop
