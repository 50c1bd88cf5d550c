#include "window_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include "window_messages.h"

namespace vv::desktop {

QString WindowProgramBeside(const QString& programPath) {
  const QDir here = QFileInfo(programPath).absoluteDir();
  const QString same = here.filePath("vedadu-vevad-window");
  if (QFileInfo(same).isExecutable()) return same;
  return QDir::cleanPath(here.filePath("../lib/vedadu-vevad/vedadu-vevad-window"));
}

WindowProcesses::WindowProcesses(QString program, Logger& log) : program_(std::move(program)), log_(log) {}

WindowProcesses::~WindowProcesses() { EndAll(std::chrono::milliseconds(0)); }

Result<> WindowProcesses::Start(int windowEnd) {
  auto* child = new QProcess(this);
  // Beside this program as it lies now: an update started on trial runs from
  // its staging folder first and is moved into the release folder later.
  child->setProgram(program_.isEmpty() ? WindowProgramBeside(QFile::symLinkTarget("/proc/self/exe")) : program_);
  child->setProcessChannelMode(QProcess::ForwardedChannels);
  child->setInputChannelMode(QProcess::ForwardedInputChannel);
  // In the child, between fork and exec: the socket becomes descriptor 3,
  // open across exec, and every other descriptor of this process is closed,
  // so the window holds no lock, journal or socket of the agent's.
  child->setChildProcessModifier([windowEnd] {
    if (windowEnd == message::kChannelFd) {
      ::fcntl(windowEnd, F_SETFD, 0);
    } else {
      ::dup2(windowEnd, message::kChannelFd);
    }
    ::syscall(SYS_close_range, message::kChannelFd + 1, ~0U, 0);
  });
  child->start();
  ::close(windowEnd);
  if (!child->waitForStarted(10'000)) {
    const std::string why = child->errorString().toStdString();
    delete child;
    return Fail("cannot start the window: " + why);
  }
  connect(child, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus status) {
    if (status == QProcess::CrashExit || code != 0)
      log_.Logf("window: the window process ended ({})",
                status == QProcess::CrashExit ? std::string("crashed") : "exit status " + std::to_string(code));
    child->deleteLater();
  });
  return {};
}

void WindowProcesses::EndAll(std::chrono::milliseconds grace) {
  const auto until = std::chrono::steady_clock::now() + grace;
  for (QProcess* child : findChildren<QProcess*>()) {
    if (child->state() == QProcess::NotRunning) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !child->waitForFinished(int(left.count()))) {
      child->kill();
      child->waitForFinished(1000);
    }
  }
}

}  // namespace vv::desktop
