#pragma once
// One running copy per user. The first copy holds an advisory lock next to a
// local socket in the user's private runtime folder; a later launch finds the
// lock taken, hands its arguments to the first copy over the socket and ends.
// The lock goes with the process, so a socket left behind by a crash is
// simply replaced by the next first copy.
//
// The socket lives in a folder only this user can enter (0700, see
// service::RuntimeDir), so no other
// user can reach it or read what passes through it: the messages need no
// encryption of their own.
#include <QLocalServer>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vv::desktop {

inline constexpr char kInstanceId[] = "io.corvathis.agent";

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  using LaunchHandler = std::function<void(const std::vector<std::string>& args)>;

  enum class Role { First, Forwarded };

  SingleInstance() = default;
  ~SingleInstance() override;

  // Takes the lock, or hands args to the copy that has it. Needs no
  // QApplication. An error when neither works (the caller must not go on as
  // a second copy silently).
  Result<Role> Claim(const std::vector<std::string>& args);

  // After Claim returned First and the QApplication exists: accept later
  // launches. Their arguments go to onLaunch on the GUI thread.
  Result<> Listen(LaunchHandler onLaunch);

  // Stops listening and lets the next launch become the first copy.
  void Release();
  // After Release: the first copy again, accepting later launches as before
  // (an error when another copy has started meanwhile). GUI thread only.
  Result<> Reclaim();

 private:
  std::string socketPath_;
  int lockFd_ = -1;
  QLocalServer server_;
  LaunchHandler onLaunch_;
  bool accepting_ = false;  // newConnection is connected
};

}  // namespace vv::desktop
