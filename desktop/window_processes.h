#pragma once
// Starts the window program (vedadu-vevad-window beside this program) as a
// child process with its end of the socket as descriptor 3 and nothing
// else of this process's open files, and waits for it when it ends.
#include <QObject>
#include <QString>
#include <chrono>

#include "base/log.h"
#include "window_starter.h"

class QProcess;

namespace vv::desktop {

// Where the window program lives beside the program at programPath: in the
// same folder (a build tree, a release folder), else in the package's
// private folder (lib/vedadu-vevad beside bin/).
QString WindowProgramBeside(const QString& programPath);

class WindowProcesses : public QObject, public WindowStarter {
  Q_OBJECT
 public:
  // program: the window program; empty: the one beside this program, found
  // again at every start.
  WindowProcesses(QString program, Logger& log);
  ~WindowProcesses() override;

  Result<> Start(int windowEnd) override;
  void EndAll(std::chrono::milliseconds grace) override;

 private:
  QString program_;
  Logger& log_;
};

}  // namespace vv::desktop
