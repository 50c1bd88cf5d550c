#pragma once
// One line per event. Every sink prefixes "YYYY/MM/DD HH:MM:SS " in local
// time; the file and standard error sinks escape control characters
// (text::EscapeControls), so a message is one line whatever it quotes.
// Device tokens must never be passed in (callers redact before).
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace vv {

class Logger {
 public:
  virtual ~Logger() = default;
  // message without the time prefix and without a trailing newline
  virtual void Log(std::string_view message) = 0;

  template <class... Args>
  void Logf(fmt::format_string<Args...> f, Args&&... args) {
    Log(fmt::format(f, std::forward<Args>(args)...));
  }
};

// Appends lines to a file (created 0600, parent folders 0700 created).
class FileLogger : public Logger {
 public:
  static std::unique_ptr<FileLogger> Open(const std::string& path);
  ~FileLogger() override;
  void Log(std::string_view message) override;

 private:
  explicit FileLogger(int fd) : fd_(fd) {}
  std::mutex mu_;
  int fd_;
};

class StderrLogger : public Logger {
 public:
  void Log(std::string_view message) override;

 private:
  std::mutex mu_;
};

// Sends every line to each of its sinks.
class TeeLogger : public Logger {
 public:
  explicit TeeLogger(std::vector<Logger*> sinks) : sinks_(std::move(sinks)) {}
  void Log(std::string_view message) override {
    for (auto* s : sinks_) s->Log(message);
  }

 private:
  std::vector<Logger*> sinks_;
};

// Keeps messages (without time prefix) for tests.
class MemoryLogger : public Logger {
 public:
  void Log(std::string_view message) override {
    std::lock_guard lk(mu_);
    lines_.emplace_back(message);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lk(mu_);
    return lines_;
  }
  bool Contains(std::string_view needle) {
    std::lock_guard lk(mu_);
    for (auto& l : lines_)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class NullLogger : public Logger {
 public:
  void Log(std::string_view) override {}
};

}  // namespace vv
