#pragma once
// The log of the long-running commands (run, web): every line to standard
// error and to the log file (rotated once at start, see service::OpenLog);
// when the file cannot be opened, standard error alone.
#include <memory>

#include "base/log.h"

namespace vv::cli {

class AgentLog : public Logger {
 public:
  AgentLog();
  void Log(std::string_view message) override;

 private:
  StderrLogger toStderr_;
  std::unique_ptr<FileLogger> toFile_;
};

}  // namespace vv::cli
