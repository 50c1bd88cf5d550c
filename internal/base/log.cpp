#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "base/time.h"

namespace vv {

namespace {
// One entry, one line: messages carry text from outside (the server, printers,
// terminals, the network), whose control characters are written as escapes so
// that none can end the line or reach a terminal showing the log.
std::string line(std::string_view message) {
  std::string s = FormatLogStamp(std::chrono::system_clock::now());
  s += ' ';
  s += text::EscapeControls(message);
  s += '\n';
  return s;
}
}  // namespace

std::unique_ptr<FileLogger> FileLogger::Open(const std::string& path) {
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    std::filesystem::permissions(parent, std::filesystem::perms::owner_all, ec);
  }
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
  // counts only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<FileLogger>(new FileLogger(fd));
}

FileLogger::~FileLogger() { ::close(fd_); }

void FileLogger::Log(std::string_view message) {
  std::string s = line(message);
  std::lock_guard lk(mu_);
  // One write per line with O_APPEND keeps lines whole.
  [[maybe_unused]] auto n = ::write(fd_, s.data(), s.size());
}

void StderrLogger::Log(std::string_view message) {
  std::string s = line(message);
  std::lock_guard lk(mu_);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vv
