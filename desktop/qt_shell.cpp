#include "qt_shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <memory>

#include "appearance.h"
#include "gui_thread.h"

namespace vv::desktop {
namespace {

// Long enough for a busy GUI thread and a window that takes its time to
// end; short enough that a caller racing the end of the event loop does not
// hang.
constexpr auto kRestartWait = std::chrono::seconds(5);
constexpr auto kWindowEndGrace = std::chrono::seconds(2);

}  // namespace

QtShell::QtShell(Tray& tray, WindowHost& window, WindowStarter& starter, webui::EventHub& events)
    : tray_(tray), window_(window), starter_(starter), events_(events) {
  connect(&window_, &WindowHost::windowStarted, this, [this] { navigateHeard_ = false; });
  // A page opens its event stream once it has subscribed to its events.
  events_.OnOpen([this] { PostToGui(this, [this] { pageListening(); }); });
}

void QtShell::pageListening() {
  navigateHeard_ = true;
  if (pendingTab_.isEmpty()) return;
  events_.Publish("navigate", pendingTab_.toStdString());
  pendingTab_.clear();
}

void QtShell::ShowWindow() {
  PostToGui(this, [this] { window_.Show(); });
}

void QtShell::HideWindow() {
  PostToGui(this, [this] { window_.Hide(); });
}

void QtShell::SetTrayStatus(const std::string& label) {
  PostToGui(&tray_, [this, label] { tray_.SetStatus(label); });
}

void QtShell::SetTrayTooltip(const std::string& tooltip) {
  PostToGui(&tray_, [this, tooltip] { tray_.SetTooltip(tooltip); });
}

void QtShell::SetMenuLabels(const app::MenuLabels& labels) {
  PostToGui(this, [this, labels] {
    tray_.SetLabels(labels);
    window_.SetLabels(labels);
  });
}

void QtShell::SetTrayVisible(bool visible) {
  PostToGui(&tray_, [this, visible] { tray_.SetVisible(visible); });
}

void QtShell::Emit(std::string_view event, std::string_view json) {
  if (event != "navigate") return events_.Publish(event, json);
  // Posted behind the ShowWindow that came with it, so a window started
  // for it has already cleared navigateHeard_.
  PostToGui(this, [this, tab = QString::fromUtf8(json.data(), qsizetype(json.size()))] {
    if (!navigateHeard_) pendingTab_ = tab;
    events_.Publish("navigate", tab.toStdString());
  });
}

void QtShell::OpenURL(const std::string& url) {
  PostToGui(this, [url] { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); });
}

void QtShell::SetAppearance(app::Appearance appearance) {
  PostToGui(this, [this, appearance] {
    ApplyAppearance(appearance);
    window_.SetAppearance(appearance);
  });
}

void QtShell::RunOnMainThread(std::function<void()> fn) { PostToGui(this, std::move(fn)); }

Result<std::optional<std::string>> QtShell::PrepareRestart() {
  // Shared with the GUI thread's step, which may still run after this wait
  // gave up: it must not write into this frame then.
  auto shown = std::make_shared<std::atomic<bool>>(false);
  auto prepare = [this, shown] {
    *shown = window_.OnScreen();
    window_.End();
    starter_.EndAll(kWindowEndGrace);
    if (releaseInstance) releaseInstance();
  };
  if (!RunOnGuiAndWait(prepare, kRestartWait))
    return Fail("the window did not give up its single-instance channel in time");
  return std::optional<std::string>(*shown ? kWindowShown : kWindowHidden);
}

void QtShell::RestartAbandoned() {
  if (reclaimInstance) PostToGui(this, reclaimInstance);
}

void QtShell::Quit() {
  PostToGui(this, [] { QCoreApplication::quit(); });
}

}  // namespace vv::desktop
