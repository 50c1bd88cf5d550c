// vedadu-vevad: the desktop program's agent process. The App with the
// agent, the tray icon and its menu, the single-instance channel and
// updates; the window is a process of its own (vedadu-vevad-window), started
// when it is to be shown, so the web engine never shares a process with
// printing and payments. The page in it reaches the App through the same
// loopback page server as `vedadu-vevad-cli web`.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/identity.h"
#include "app/app.h"
#include "base/build_settings.h"
#include "qt_shell.h"
#include "quit_signals.h"
#include "service/log_path.h"
#include "service/autostart.h"
#include "single_instance.h"
#include "tray.h"
#include "update/restart.h"
#include "webui/event_hub.h"
#include "webui/secret.h"
#include "webui/server.h"
#include "window_host.h"
#include "window_processes.h"

namespace vv::desktop {
namespace {

bool HasFlag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// What --help prints; the manual page is made from it, so it stays the one
// description of the flags.
constexpr const char* kUsage =
    "Usage: vedadu-vevad [--hidden] [--uninstall]\n"
    "Vedadu Vevad: the Orvena printing and payment agent, with a tray icon and a window.\n"
    "\n"
    "Options:\n"
    "  --hidden       start in the tray without showing the window (as the login autostart does)\n"
    "  --uninstall    unpair this computer, remove the login autostart entry and delete all local\n"
    "                 agent data; always exits 0\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "A second start brings the running copy's window forward. Qt's own options\n"
    "(such as -platform NAME) are accepted too.\n";

// Unpairs (the server told within 10 s, errors ignored), removes the login
// autostart entry and deletes the application folder. Opens no log, and
// ends with status 0 whatever happened, as a removal script expects.
int Uninstall() {
  if (auto r = app::Uninstall(service::SystemAutostart()); !r)
    std::fprintf(stderr, "vedadu-vevad: %s\n", r.error().Message().c_str());
  return 0;
}

// The log of this run, rotated once here; a log that cannot be opened is
// discarded and the program goes on.
std::unique_ptr<Logger> OpenLogger() {
  if (auto path = service::LogPath())
    if (auto file = service::OpenLog(*path)) return file;
  return std::make_unique<NullLogger>();
}

void SetUpApplication(QApplication& qapp) {
  QApplication::setApplicationName("Vedadu Vevad");
  QApplication::setApplicationVersion(build::kVersion);
  QApplication::setDesktopFileName(kInstanceId);
  qapp.setProperty("description", QString("Orvena printing and card payments\n") + build::kDescriptionLine2);
  QApplication::setWindowIcon(QIcon(":/vv/icons/app.png"));
  QApplication::setQuitOnLastWindowClosed(false);
}

// The page server on a free loopback port with a fresh secret, which only
// the window processes are given.
Result<std::unique_ptr<webui::Server>> StartPageServer(app::CommandTarget& commands, webui::EventHub& events) {
  auto secret = webui::NewSecret();
  if (!secret) return std::unexpected(secret.error());
  return webui::Server::Start({.secret = *secret}, commands, events);
}

int Run(int argc, char** argv, const std::vector<std::string>& args) {
  // Restarted into an installed update: the window comes back as it was.
  auto handed = update::TakeHandedOver();
  const bool hidden = handed ? *handed != kWindowShown : HasFlag(args, "--hidden");

  // A later launch hands over to the running copy before it touches the log,
  // whose rotation would move the running copy's file aside.
  SingleInstance instance;
  auto role = instance.Claim(args);
  if (!role) {
    std::fprintf(stderr, "vedadu-vevad: %s\n", role.error().Message().c_str());
    return 1;
  }
  if (*role == SingleInstance::Role::Forwarded) return 0;

  auto log = OpenLogger();
  auto app = app::newApp(*log);
  // Before the shell is attached nothing needs an orderly end yet.
  std::atomic<bool> attached{false};
  QuitSignals quitSignals([&] {
    if (!attached) _exit(0);
    app->quit();
  });

  webui::EventHub events;
  auto server = StartPageServer(*app, events);
  if (!server) {
    std::fprintf(stderr, "vedadu-vevad: the window's page: %s\n", server.error().Message().c_str());
    return 1;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a window gone mid-message is not our end

  QApplication qapp(argc, argv);
  SetUpApplication(qapp);

  WindowProcesses windows({}, *log);
  WindowHost window(windows, (*server)->PageAddress(),
                    {
                        .hide = [&] { app->hideWindow(); },
                        .about = [&] { app->openTab("about"); },
                        .quit = [&] { app->quit(); },
                    },
                    *log);
  // The window's process boots while the tray and the App are set up; the
  // commands its page calls first need no shell.
  if (!hidden) window.Show();
  Tray tray(QIcon(":/vv/icons/tray.png"),
            {.openTab = [&](const std::string& tab) { app->openTab(tab); }, .quit = [&] { app->quit(); }}, nullptr);
  tray.Icon().show();
  QtShell shell(tray, window, windows, events);
  shell.releaseInstance = [&] { instance.Release(); };
  shell.reclaimInstance = [&] {
    if (auto r = instance.Reclaim(); !r) log->Logf("single instance: {}", r.error().Message());
  };

  if (auto r = instance.Listen([&](const std::vector<std::string>& later) {
        if (!HasFlag(later, "--hidden")) app->showWindow();
      });
      !r)
    log->Logf("single instance: {}", r.error().Message());

  QTimer::singleShot(0, &qapp, [&] { app->started(!hidden); });
  app->attach(shell);
  attached = true;

  int rc = qapp.exec();
  // The window goes while the App shuts down; both within the same 3 s.
  const auto quitting = std::chrono::steady_clock::now();
  window.End();
  const bool ended = app->shutdown();
  windows.EndAll(std::max(std::chrono::milliseconds(0),
                          std::chrono::duration_cast<std::chrono::milliseconds>(
                              quitting + std::chrono::seconds(3) - std::chrono::steady_clock::now())));
  instance.Release();
  if (rc != 0) log->Logf("app: exit status {}", rc);
  const int status = rc != 0 ? 1 : 0;
  // Work that outlived the shutdown's 3 s (a print or a download that does
  // not stop when asked) still uses the App and the tray: the process ends
  // here, before any of them is taken down. Every file it writes is
  // replaced atomically, so nothing is left half written.
  if (!ended) _exit(status);
  // Nothing runs any more: the page server stops before the shell that its
  // event hub reports to.
  (*server)->Stop();
  return status;
}

}  // namespace
}  // namespace vv::desktop

int main(int argc, char** argv) {
  vv::update::ReapInheritedChildren();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (vv::desktop::HasFlag(args, "--help") || vv::desktop::HasFlag(args, "-h")) {
    std::fputs(vv::desktop::kUsage, stdout);
    return 0;
  }
  if (vv::desktop::HasFlag(args, "--version")) {
    std::printf("%s\n", vv::build::kVersion);
    return 0;
  }
  vv::agent::SetVersion(vv::build::kVersion);
  if (vv::desktop::HasFlag(args, "--uninstall")) return vv::desktop::Uninstall();
  return vv::desktop::Run(argc, argv, args);
}
