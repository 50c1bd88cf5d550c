#include "qt_shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>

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

QtShell::QtShell(MainWindow& window, Tray& tray, Bridge& bridge) : window_(window), tray_(tray), bridge_(bridge) {}

void QtShell::ShowWindow() {
  PostToGui(&window_, [this] { window_.Present(); });
}

void QtShell::HideWindow() {
  RunOnGuiAndWait([this] { window_.hide(); }, kHideWait);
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

void QtShell::Emit(std::string_view event, std::string_view json) { bridge_.Emit(event, json); }

void QtShell::OpenURL(const std::string& url) {
  PostToGui(qApp, [url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
}

void QtShell::SetAppearance(app::Appearance appearance) {
  PostToGui(qApp, [appearance] { ApplyAppearance(appearance); });
}

void QtShell::RunOnMainThread(std::function<void()> fn) { PostToGui(qApp, std::move(fn)); }

Result<std::optional<std::string>> QtShell::PrepareRestart() {
  bool shown = false;
  auto prepare = [&] {
    shown = window_.isVisible() && !window_.isMinimized();
    if (releaseInstance) releaseInstance();
  };
  if (!RunOnGuiAndWait(prepare, kHideWait))
    return Fail("the window did not give up its single-instance channel in time");
  return std::optional<std::string>(shown ? kWindowShown : kWindowHidden);
}

void QtShell::RestartAbandoned() {
  if (reclaimInstance) PostToGui(qApp, reclaimInstance);
}

void QtShell::Quit() {
  quitting_ = true;
  PostToGui(qApp, [] { QCoreApplication::quit(); });
}

}  // namespace vv::desktop
