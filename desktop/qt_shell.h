#pragma once
// The application service's view of the desktop program's agent process,
// carried out with Qt: every call may come from any thread and is moved to
// the GUI thread. The window is a process of its own (WindowHost); the page
// in it reaches the App through the page server, whose event hub carries
// the App's events.
#include <QObject>
#include <QString>
#include <atomic>

#include "app/shell.h"
#include "tray.h"
#include "webui/event_hub.h"
#include "window_host.h"
#include "window_starter.h"

namespace vv::desktop {

// What a restarted program is handed when the window was on screen: it shows
// the window again, whatever its arguments say; otherwise it starts hidden (an
// automatic update at night does not open the window).
inline constexpr char kWindowShown[] = "window=shown";
inline constexpr char kWindowHidden[] = "window=hidden";

class QtShell : public QObject, public app::Shell {
  Q_OBJECT
 public:
  QtShell(Tray& tray, WindowHost& window, WindowStarter& starter, webui::EventHub& events);

  bool HasWindow() const override { return true; }
  void ShowWindow() override;
  void HideWindow() override;
  void SetTrayStatus(const std::string& label) override;
  void SetTrayTooltip(const std::string& tooltip) override;
  void SetMenuLabels(const app::MenuLabels& labels) override;
  void SetTrayVisible(bool visible) override;
  // "navigate" is kept while no page listens (a new window's page is
  // booting) and sent again when one does, so a tab asked for from the
  // tray is never lost.
  void Emit(std::string_view event, std::string_view json) override;
  void OpenURL(const std::string& url) override;
  void SetAppearance(app::Appearance appearance) override;
  void SetDockVisible(bool) override {}  // no Dock off macOS
  void RunOnMainThread(std::function<void()> fn) override;
  // Ends the event loop.
  void Quit() override;
  // Before the program is replaced by an installed update: ends the window
  // process (the new program starts its own) and gives up the
  // single-instance channel on the GUI thread, so that the new program
  // finds it free and takes itself for the first copy, not a second launch,
  // and hands it the window's state (see kWindowShown).
  Result<std::optional<std::string>> PrepareRestart() override;
  // The restart failed: the channel is taken back.
  void RestartAbandoned() override;
  // What gives the channel up and takes it back (set by main; GUI thread).
  std::function<void()> releaseInstance, reclaimInstance;

 private:
  void pageListening();

  Tray& tray_;
  WindowHost& window_;
  WindowStarter& starter_;
  webui::EventHub& events_;
  // GUI thread only: whether the page of the window now running listens,
  // and the tab asked for while it did not.
  bool navigateHeard_ = false;
  QString pendingTab_;
};

}  // namespace vv::desktop
