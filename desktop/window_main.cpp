// vedadu-vevad-window: the window of vedadu-vevad, in a process of its own so
// that the web engine never shares a process with printing and payments.
// Started by the agent process only, with its end of a private socket as
// descriptor 3 (the page's address and its secret come over it, never on
// the command line); it ends when that socket closes.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>
#include <vector>
#include <fcntl.h>

#include "base/build_settings.h"
#include "single_instance.h"
#include "software_rendering.h"
#include "window_client.h"
#include "window_messages.h"

int main(int argc, char** argv) {
  using namespace vv::desktop;
  if (::fcntl(message::kChannelFd, F_GETFD) < 0) {
    std::fputs("vedadu-vevad-window: started by vedadu-vevad only\n", stderr);
    return 2;
  }
  ::fcntl(message::kChannelFd, F_SETFD, FD_CLOEXEC);  // the web engine's helpers get none of it
  // Window managers and the desktop entry know the program's windows by
  // the name "vedadu-vevad", as they were before it had a process of its own.
  std::vector<char*> args(argv, argv + argc);
  std::string nameFlag = "-name", name = "vedadu-vevad";
  args.insert(args.begin() + 1, {nameFlag.data(), name.data()});
  int count = int(args.size());
  args.push_back(nullptr);

  UseSoftwareRendering();
  // The page's script is a small form over a few requests: V8 without its
  // optimising compilers runs it as fast to the eye, and the page's renderer
  // keeps about 1.5 MB less of compiled code and feedback.
  AddChromiumFlag("--js-flags=--lite-mode", {"--js-flags"});
  // The engine keeps a second, unsandboxed zygote for helpers that run
  // without the sandbox (a GPU process, some services). Here the GPU thread
  // and the network service run inside this process, so it would sit idle
  // all day, some 15 MB; a helper that wanted it would be started directly.
  // The sandboxed zygote, which starts the page's renderer, stays.
  AddChromiumFlag("--no-unsandboxed-zygote", {"--no-unsandboxed-zygote", "--no-zygote"});
  QApplication qapp(count, args.data());
  QApplication::setApplicationName("Vedadu Vevad");
  QApplication::setApplicationVersion(vv::build::kVersion);
  QApplication::setDesktopFileName(kInstanceId);
  QApplication::setWindowIcon(QIcon(":/vv/icons/app.png"));
  QApplication::setQuitOnLastWindowClosed(false);

  WindowClient client(message::kChannelFd);
  // exit, not quit: quit asks the window to close first, and it only hides.
  QObject::connect(&client, &WindowClient::ended, &qapp, [] { QCoreApplication::exit(0); });
  return qapp.exec();
}
