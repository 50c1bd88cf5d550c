/*
 * Keeps one copy of the program running and passes later launches on to it. Claim tries an
 * exclusive lock on a file in the runtime directory: the copy that gets it is First and goes on to
 * Listen on a local socket, while another sends its arguments there and waits for a "1". The lock
 * alone decides who is first; the socket only carries messages, so its holder may remove a stale
 * one. Release gives up both, and Reclaim takes them back with the same handler.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QVariant>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "service/runtime_dir.h"

namespace vv::desktop {
namespace {

// A first copy that is still starting has its lock but not yet its socket.
constexpr auto kConnectPatience = std::chrono::seconds(5);
// For one attempt. Claim looks at its deadline only between attempts, so one begun just before 5 s
// can stretch the wait to about 8 s.
constexpr int kAckWaitMs = 3000;
// Far more than any command line; a larger message is not from our program.
constexpr qsizetype kMaxMessage = 1 << 20;

// The body's length in decimal and a newline, then each argument followed by
// a NUL byte.
std::string Encode(const std::vector<std::string>& args) {
  // {"a", "bc"} gives "5", a newline, then a NUL b c NUL. Ending each argument with NUL, not just
  // separating them, keeps empty ones.
  std::string body;
  for (auto& a : args) {
    body += a;
    body += '\0';
  }
  return std::to_string(body.size()) + "\n" + body;
}

// The arguments once the whole message has arrived; nullopt while incomplete.
std::optional<std::vector<std::string>> Decode(const QByteArray& data) {
  qsizetype nl = data.indexOf('\n');
  if (nl < 0) return std::nullopt;
  bool ok = false;
  qsizetype length = data.left(nl).toLongLong(&ok);
  // With "5" and a newline in front, 7 bytes in all are complete: 7 - 1 - 1 = 5. At 6 bytes it
  // waits for more.
  if (!ok || data.size() - nl - 1 < length) return std::nullopt;
  std::vector<std::string> args;
  qsizetype start = nl + 1, end = nl + 1 + length;
  for (qsizetype i = start; i < end; ++i) {
    if (data[i] != '\0') continue;
    args.emplace_back(data.constData() + start, size_t(i - start));
    start = i + 1;
  }
  return args;
}

// Connects, sends, and waits for the first copy's acknowledgement.
bool Forward(const std::string& path, const std::string& message) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  size_t sent = 0;
  while (ok && sent < message.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error; otherwise SIGPIPE could end this
    // process.
    ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) sent += size_t(n);
  }
  char ack = 0;
  pollfd p{fd, POLLIN, 0};
  ok = ok && poll(&p, 1, kAckWaitMs) == 1 && read(fd, &ack, 1) == 1 && ack == '1';
  close(fd);
  return ok;
}

}  // namespace

SingleInstance::~SingleInstance() { Release(); }

Result<SingleInstance::Role> SingleInstance::Claim(const std::vector<std::string>& args) {
  auto dir = service::RuntimeDir();
  if (!dir) return std::unexpected(dir.error());
  socketPath_ = *dir + "/" + kInstanceId;
  std::string lockPath = socketPath_ + ".lock";
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return std::unexpected(fs::SysError("open", lockPath, errno));
  // lockFd_ stays open on purpose: the lock lasts as long as the descriptor.
  if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Role::First;
  // Saved first, as close() may change errno.
  int err = errno;
  close(lockFd_);
  lockFd_ = -1;
  if (err != EWOULDBLOCK) return std::unexpected(fs::SysError("lock", lockPath, err));

  auto until = std::chrono::steady_clock::now() + kConnectPatience;
  const std::string message = Encode(args);
  while (!Forward(socketPath_, message)) {
    if (std::chrono::steady_clock::now() > until)
      return std::unexpected(Error::New("another copy is running but does not answer"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Role::Forwarded;
}

Result<> SingleInstance::Listen(LaunchHandler onLaunch) {
  onLaunch_ = std::move(onLaunch);
  // Only a socket left by a copy that ended without cleaning up can be
  // there: the lock says no other copy runs.
  QLocalServer::removeServer(QString::fromStdString(socketPath_));
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(QString::fromStdString(socketPath_)))
    return std::unexpected(Error::New("listen " + socketPath_ + ": " + server_.errorString().toStdString()));
  if (accepting_) return {};  // listening again after Reclaim: already connected
  accepting_ = true;
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (auto* conn = server_.nextPendingConnection()) {
      connect(conn, &QLocalSocket::disconnected, conn, &QObject::deleteLater);
      // A message may arrive in pieces; what came so far is kept on the connection itself and goes
      // away with it.
      connect(conn, &QLocalSocket::readyRead, this, [this, conn] {
        auto buffered = conn->property("buffered").toByteArray() + conn->readAll();
        conn->setProperty("buffered", buffered);
        if (buffered.size() > kMaxMessage) {
          conn->abort();
          return;
        }
        auto args = Decode(buffered);
        if (!args) return;
        // Acknowledged before the handler runs, so a slow handler cannot use up the sender's wait.
        conn->write("1");
        conn->flush();
        conn->disconnectFromServer();
        if (onLaunch_) onLaunch_(*args);
      });
    }
  });
  return {};
}

// Does nothing while the lock is still held or if Claim never got as far as a path.
Result<> SingleInstance::Reclaim() {
  if (lockFd_ >= 0 || socketPath_.empty()) return {};
  std::string lockPath = socketPath_ + ".lock";
  lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return std::unexpected(fs::SysError("open", lockPath, errno));
  if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    close(lockFd_);
    lockFd_ = -1;
    if (err == EWOULDBLOCK) return std::unexpected(Error::New("another copy has started meanwhile"));
    return std::unexpected(fs::SysError("lock", lockPath, err));
  }
  return Listen(onLaunch_);
}

void SingleInstance::Release() {
  if (server_.isListening()) server_.close();
  if (lockFd_ >= 0) {
    // Only the lock's holder removes the socket, and before letting the lock go: a forwarding copy
    // must not delete the first copy's socket, nor this one its successor's.
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
    close(lockFd_);
    lockFd_ = -1;
  }
}

}  // namespace vv::desktop
