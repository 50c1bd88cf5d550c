/*
 * Opens the log file once, at construction; each message goes to standard error first, then the
 * file.
 */
#include "agent_log.h"

#include "service/log_path.h"

namespace vv::cli {

AgentLog::AgentLog() {
  if (auto path = service::LogPath()) toFile_ = service::OpenLog(*path);
}

void AgentLog::Log(std::string_view message) {
  toStderr_.Log(message);
  if (toFile_) toFile_->Log(message);
}

}  // namespace vv::cli
