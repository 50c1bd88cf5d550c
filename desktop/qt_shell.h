#pragma once
// The application service's view of this front end, carried out with Qt:
// every call may come from any thread and is moved to the GUI thread.
#include <QMetaObject>
#include <QString>
#include <atomic>
#include <vector>

#include "app/shell.h"
#include "bridge.h"
#include "main_window.h"
#include "tray.h"

namespace vv::desktop {

// What a restarted program is handed when the window was on screen: it shows
// the window again, whatever its arguments say; otherwise it starts hidden (an
// automatic update at night does not open the window).
inline constexpr char kWindowShown[] = "window=shown";
inline constexpr char kWindowHidden[] = "window=hidden";

class QtShell : public app::Shell {
 public:
  QtShell(MainWindow& window, Tray& tray, Bridge& bridge);
  ~QtShell() override;

  bool HasWindow() const override { return true; }
  void ShowWindow() override;
  void HideWindow() override;
  void SetTrayStatus(const std::string& label) override;
  void SetTrayTooltip(const std::string& tooltip) override;
  void SetMenuLabels(const app::MenuLabels& labels) override;
  void SetTrayVisible(bool visible) override;
  // "navigate" is kept while the page does not listen and sent again when
  // it does, so a tab asked for from the tray is never lost.
  void Emit(std::string_view event, std::string_view json) override;
  void OpenURL(const std::string& url) override;
  void SetAppearance(app::Appearance appearance) override;
  void SetDockVisible(bool) override {}  // no Dock off macOS
  void RunOnMainThread(std::function<void()> fn) override;
  // Marks the shell as quitting (the window may then really close) and ends
  // the event loop.
  void Quit() override;
  bool Quitting() const { return quitting_; }
  // Before the program is replaced by an installed update: gives up the
  // single-instance channel on the GUI thread, so that the new program
  // finds it free and takes itself for the first copy, not a second launch,
  // and hands it the window's state (see kWindowShown).
  Result<std::optional<std::string>> PrepareRestart() override;
  // The restart failed: the channel is taken back.
  void RestartAbandoned() override;
  // What gives the channel up and takes it back (set by main; GUI thread).
  std::function<void()> releaseInstance, reclaimInstance;

 private:
  MainWindow& window_;
  Tray& tray_;
  Bridge& bridge_;
  std::atomic<bool> quitting_{false};
  // GUI thread only: whether the page now loaded listens for "navigate",
  // and the tab asked for while it did not.
  bool navigateHeard_ = false;
  QString pendingTab_;
  std::vector<QMetaObject::Connection> connections_;
};

// Fusion's light or dark palette for the native parts (menus, dialogs); the
// system's own look for Appearance::System. GUI thread only.
void ApplyAppearance(app::Appearance appearance);

}  // namespace vv::desktop
