/*
 * Puts waiting calls, bounded by a deadline or a context, on top of non-blocking TCP sockets. Dial
 * splits the address, resolves it and tries the endpoints in turn under one deadline; Listener
 * binds the first endpoint found, and Accept turns incoming connections into Conn objects. A Conn
 * tries the system call first and polls only when the socket is not ready. Its read methods share
 * buffered_, so bytes received past the end of a line are kept for the next read. Conn and
 * Listener own their descriptor, and -1 marks one that is closed or moved from.
 */
#include "base/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "base/cancel_fd.h"
#include "base/fs.h"
#include "base/text.h"

namespace vv::net {

// A function-local static is built on first use, even when several threads arrive together, and
// callers recognise it with Is() through any wrapping added on the way up.
const Error& ErrTimeout() {
  static const Error e = Error::Sentinel("i/o timeout");
  return e;
}
const Error& ErrEOF() {
  static const Error e = Error::Sentinel("EOF");
  return e;
}
const Error& ErrLineTooLong() {
  static const Error e = Error::Sentinel("line too long");
  return e;
}

namespace {

using Clock = std::chrono::steady_clock;

Error addrError(std::string_view addr, std::string_view why) {
  return Error::New("address " + std::string(addr) + ": " + std::string(why));
}

// The number is passed in, so it is captured before the strings are built, which could change
// errno. It travels as the payload next to the text.
Error sysError(std::string_view syscall, int err) {
  return Error::WithPayload(std::string(syscall) + ": " + fs::ErrnoText(err), fs::Errno{err});
}

// Milliseconds for poll() until the deadline, rounded up; -1 without one.
int pollTimeout(std::optional<SteadyTime> deadline) {
  if (!deadline) return -1;
  auto left = *deadline - Clock::now();
  // A deadline that has passed gives 0, so poll() only checks and returns. Otherwise the time is
  // rounded up: 0.4 ms left becomes 1, not 0, which would end the wait too early. The cap keeps
  // the count within an int.
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

// A family other than IPv4 or IPv6 leaves host empty and port 0, which gives ":0". Ports are
// stored in network byte order, hence ntohs.
std::string sockaddrText(const sockaddr_storage& sa) {
  char host[INET6_ADDRSTRLEN] = "";
  int port = 0;
  if (sa.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
  } else if (sa.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return JoinHostPort(host, std::to_string(port));
}

std::string localAddrOf(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "";
  return sockaddrText(sa);
}

std::string remoteAddrOf(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return "";
  return sockaddrText(sa);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

struct Endpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;
  int family = 0;
};

// Copies each address out of the list, so the result stays valid after freeaddrinfo.
// sockaddr_storage is large enough for the address of either IP family.
std::vector<Endpoint> endpointsOf(const addrinfo* list) {
  std::vector<Endpoint> out;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    Endpoint e;
    std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
    e.len = ai->ai_addrlen;
    e.family = ai->ai_family;
    out.push_back(e);
  }
  return out;
}

std::string gaiText(int rc) {
  if (rc == EAI_NONAME || rc == EAI_NODATA) return "no such host";
  if (rc == EAI_SYSTEM) return fs::ErrnoText(errno);
  std::string s = gai_strerror(rc);
  // The resolver's texts start with a capital, but here they follow a "lookup host: " prefix, so
  // "Temporary failure" becomes "temporary failure".
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Resolves host and port. Literals resolve at once; a name is looked up on a
// helper thread so that a stalled resolver cannot outlast the caller's limit.
Result<std::vector<Endpoint>> resolve(const Context& ctx, const std::string& host, const std::string& port,
                                      std::optional<SteadyTime> deadline, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  // With both numeric flags set this call does no name lookup, so it can run on the caller's
  // thread. A null host stands for the wildcard address when flags holds AI_PASSIVE, and for
  // loopback otherwise.
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res) == 0) {
    AddrInfoPtr owned(res);
    return endpointsOf(res);
  }

  struct Lookup {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::vector<Endpoint> endpoints;
  };
  // Shared ownership is needed because the thread is detached: after a timeout the caller returns
  // while getaddrinfo may still be running, and the thread then writes its result into a Lookup
  // that only it keeps alive.
  auto lookup = std::make_shared<Lookup>();
  // Dropping the numeric flags admits host names, and also service names as the port.
  // AI_ADDRCONFIG leaves out address families that this machine has no address for.
  hints.ai_flags = flags | AI_ADDRCONFIG;
  std::thread([lookup, host, port, hints] {
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    std::lock_guard lk(lookup->mu);
    lookup->rc = rc;
    if (rc == 0) {
      lookup->endpoints = endpointsOf(res);
      freeaddrinfo(res);
    }
    lookup->done = true;
    lookup->cv.notify_all();
  }).detach();

  // Notifying under the mutex keeps the wake-up from falling between the waiter's test of its
  // condition and its sleep. The callback is registered before this function locks the same mutex,
  // so it cannot block on a lock held by its own thread.
  auto reg = ctx.OnDone([lookup] {
    std::lock_guard lk(lookup->mu);
    lookup->cv.notify_all();
  });
  std::unique_lock lk(lookup->mu);
  auto finished = [&] { return lookup->done || ctx.Done(); };
  if (deadline)
    lookup->cv.wait_until(lk, *deadline, finished);
  else
    lookup->cv.wait(lk, finished);
  std::string prefix = "lookup " + host + ": ";
  // A finished lookup wins over a cancellation or deadline that came at the same moment, because
  // done is tested first.
  if (!lookup->done) {
    if (auto err = ctx.Err(); err && !err->Is(ErrDeadlineExceeded()))
      return Fail(Error::WrapWith(*err, prefix + "operation was canceled"));
    return Fail(Error::WrapWith(ErrTimeout(), prefix + ErrTimeout().Message()));
  }
  if (lookup->rc != 0) return Fail(prefix + gaiText(lookup->rc));
  if (lookup->endpoints.empty()) return Fail(prefix + "no such host");
  return lookup->endpoints;
}

// Error for a wait that ended without the socket becoming ready.
Error endedError(const Context& ctx) {
  // A context that ran out of time is reported as ErrTimeout, so callers see the same error
  // whichever limit was hit first. Any other end of the context keeps its own cause, which Is()
  // can still find.
  if (auto err = ctx.Err(); err && !err->Is(ErrDeadlineExceeded()))
    return Error::WrapWith(*err, "operation was canceled");
  return ErrTimeout();
}

Result<int> connectOne(const Context& ctx, const Endpoint& ep, std::optional<SteadyTime> deadline) {
  int fd = socket(ep.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(sysError("socket", errno));
  // Every failure after socket() has to go through here, or the descriptor leaks. The error
  // argument is built before close() runs, so close() cannot overwrite the errno it reports.
  auto fail = [fd](Error e) {
    close(fd);
    return std::unexpected(std::move(e));
  };
  if (connect(fd, reinterpret_cast<const sockaddr*>(&ep.addr), ep.len) != 0) {
    // A non-blocking connect normally answers EINPROGRESS and goes on in the background; any other
    // error is final.
    if (errno != EINPROGRESS) return fail(sysError("connect", errno));
    CancelFd cancel(ctx);
    for (;;) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel.Fd(), POLLIN, 0}};
      int n = poll(fds, 2, pollTimeout(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(sysError("poll", errno));
      // The socket is looked at before the timeout and the cancellation, so a connect that
      // completes at the same moment still counts.
      if (fds[0].revents) break;
      if (n == 0 || fds[1].revents) return fail(endedError(ctx));
    }
    // Readiness only says that the attempt is over. Whether it worked is in SO_ERROR, where 0
    // means connected and a refused connection leaves its error number.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
    if (soErr != 0) return fail(sysError("connect", soErr));
  }
  // Without TCP_NODELAY a short request could be held back until earlier data is acknowledged.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

Result<HostPort> SplitHostPort(std::string_view hp) {
  constexpr std::string_view missingPort = "missing port in address";
  constexpr std::string_view tooManyColons = "too many colons in address";
  size_t i = hp.rfind(':');
  if (i == std::string_view::npos) return Fail(addrError(hp, missingPort));
  std::string_view host;
  size_t j = 0, k = 0;
  // front() is valid because a colon was found, so hp is not empty. In "[fe80::1]:9101" the
  // bracket closes at 8 and the last colon is at 9, which gives host "fe80::1" and port "9101". If
  // the two are not adjacent, the character after the bracket picks the error: "[::1]:8:9" has too
  // many colons, "[fe80::1]x:1" lacks a port.
  if (hp.front() == '[') {
    size_t end = hp.find(']');
    if (end == std::string_view::npos) return Fail(addrError(hp, "missing ']' in address"));
    if (end + 1 == hp.size()) return Fail(addrError(hp, missingPort));
    if (end + 1 != i) return Fail(addrError(hp, hp[end + 1] == ':' ? tooManyColons : missingPort));
    host = hp.substr(1, end - 1);
    j = 1;
    k = end + 1;
  } else {
    host = hp.substr(0, i);
    if (host.find(':') != std::string_view::npos) return Fail(addrError(hp, tooManyColons));
  }
  // j and k start the searches behind the brackets already accepted, so only stray ones are found.
  // Without a bracketed host both are 0 and the whole text is searched, which catches "a]:1".
  if (hp.find('[', j) != std::string_view::npos) return Fail(addrError(hp, "unexpected '[' in address"));
  if (hp.find(']', k) != std::string_view::npos) return Fail(addrError(hp, "unexpected ']' in address"));
  return HostPort{std::string(host), std::string(hp.substr(i + 1))};
}

bool IsLoopbackHost(std::string_view host) {
  if (text::EqualFoldASCII(host, "localhost")) return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + std::string(port);
  return std::string(host) + ":" + std::string(port);
}

Result<Conn> Dial(const Context& ctx, std::string_view address, std::chrono::nanoseconds timeout) {
  auto hp = SplitHostPort(address);
  if (!hp) return Fail(Error::Wrap(hp.error(), "dial tcp"));
  // The earlier of timeout and context deadline covers the lookup and all connection attempts
  // together, so a slow first address leaves less time for the next. The limit is not passed on:
  // the returned Conn has no deadline until one is set.
  std::optional<SteadyTime> deadline = Clock::now() + timeout;
  if (auto d = ctx.Deadline(); d && *d < *deadline) deadline = d;
  if (ctx.Done()) return Fail(Error::Wrap(endedError(ctx), "dial tcp " + std::string(address)));

  auto endpoints = resolve(ctx, hp->host, hp->port, deadline, 0);
  if (!endpoints) return Fail(Error::Wrap(endpoints.error(), "dial tcp"));
  // The first address's error is the one worth reporting; later ones are
  // fallbacks (IPv4 after IPv6 and the like).
  std::optional<Error> first;
  for (const Endpoint& ep : *endpoints) {
    sockaddr_storage sa = ep.addr;
    std::string target = sockaddrText(sa);
    auto fd = connectOne(ctx, ep, deadline);
    if (fd) return Conn(*fd);
    if (!first) first = Error::Wrap(fd.error(), "dial tcp " + target);
    if (ctx.Done() || Clock::now() >= *deadline) break;
  }
  // resolve succeeds only with at least one endpoint, so the loop has run and first is set.
  return Fail(*first);
}

// --- Conn ---

Conn::Conn(int fd) : fd_(fd), local_(localAddrOf(fd)), remote_(remoteAddrOf(fd)) {}

// Taking the descriptor and leaving -1 behind means that only one of the two objects closes it.
// Unread bytes and the deadline move along, so reading can go on where it stopped.
Conn::Conn(Conn&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      deadline_(o.deadline_),
      buffered_(std::move(o.buffered_)),
      local_(std::move(o.local_)),
      remote_(std::move(o.remote_)) {}

Conn& Conn::operator=(Conn&& o) noexcept {
  // On self-assignment Close() would shut the very descriptor that is about to be kept.
  if (this != &o) {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    deadline_ = o.deadline_;
    buffered_ = std::move(o.buffered_);
    local_ = std::move(o.local_);
    remote_ = std::move(o.remote_);
  }
  return *this;
}

Conn::~Conn() { Close(); }

void Conn::Close() {
  if (fd_ >= 0) close(fd_);
  // Resetting to -1 makes a second Close() harmless; the system may have given the old number to
  // another file by then.
  fd_ = -1;
}

Error Conn::opError(std::string_view op, const Error& cause) const {
  return Error::Wrap(cause, std::string(op) + " tcp " + local_ + "->" + remote_);
}

Result<> Conn::waitFor(short events, std::string_view op) {
  for (;;) {
    pollfd p{fd_, events, 0};
    int n = poll(&p, 1, pollTimeout(deadline_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(opError(op, sysError("poll", errno)));
    if (n == 0) return Fail(opError(op, ErrTimeout()));
    // Error and hang-up conditions also end the wait as success; the send or recv that follows
    // then reports what happened.
    return {};
  }
}

Result<> Conn::WriteAll(std::string_view data) {
  if (fd_ < 0) return Fail(opError("write", Error::New("use of closed network connection")));
  size_t done = 0;
  while (done < data.size()) {
    // Checked on each round, since a peer that takes data steadily would otherwise never lead to a
    // poll and the deadline would go unnoticed. After a failure part of the data may already have
    // been sent.
    if (deadline_ && Clock::now() >= *deadline_) return Fail(opError("write", ErrTimeout()));
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which would end the process by default.
    ssize_t n = send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto w = waitFor(POLLOUT, "write"); !w) return w;
    } else {
      return Fail(opError("write", sysError("write", errno)));
    }
  }
  return {};
}

// Appends what arrives next to buffered_.
Result<> Conn::fill(std::string_view op) {
  if (fd_ < 0) return Fail(opError(op, Error::New("use of closed network connection")));
  for (;;) {
    if (deadline_ && Clock::now() >= *deadline_) return Fail(opError(op, ErrTimeout()));
    char buf[16384];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      buffered_.append(buf, static_cast<size_t>(n));
      return {};
    }
    // Returned without the "read tcp" prefix, so the message is plain "EOF".
    if (n == 0) return Fail(ErrEOF());
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto w = waitFor(POLLIN, op); !w) return w;
      continue;
    }
    return Fail(opError(op, sysError("read", errno)));
  }
}

Result<std::string> Conn::Read(size_t max) {
  // Bytes left from an earlier call are returned alone, without waiting for more from the socket.
  if (buffered_.empty())
    if (auto f = fill("read"); !f) return Fail(f.error());
  size_t n = std::min(max, buffered_.size());
  std::string out = buffered_.substr(0, n);
  buffered_.erase(0, n);
  return out;
}

Result<std::string> Conn::ReadLine(size_t maxLen) {
  size_t scanned = 0;
  for (;;) {
    size_t nl = buffered_.find('\n', scanned);
    // maxLen counts the newline: with 64, a newline at index 63 gives a line of 64 bytes, while
    // one at index 64 is too late. Neither this limit error nor a failed fill removes anything
    // from buffered_.
    if (nl != std::string::npos && nl < maxLen) {
      std::string line = buffered_.substr(0, nl + 1);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (buffered_.size() >= maxLen) return Fail(opError("read", ErrLineTooLong()));
    // Everything up to here has no newline, so the next search starts at the new bytes.
    scanned = buffered_.size();
    if (auto f = fill("read"); !f) return Fail(f.error());
  }
}

Result<std::string> Conn::ReadAll(size_t maxBytes) {
  for (;;) {
    // Tested before each fill, so exactly maxBytes is still accepted, and the buffer can exceed
    // the limit by at most one fill of 16384 bytes before the call fails.
    if (buffered_.size() > maxBytes)
      return Fail(opError("read", Error::New("more than " + std::to_string(maxBytes) + " bytes")));
    auto f = fill("read");
    if (!f) {
      if (!f.error().Is(ErrEOF())) return Fail(f.error());
      return std::exchange(buffered_, std::string());
    }
  }
}

// --- Listener ---

Listener::Listener(Listener&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), addr_(std::move(o.addr_)), port_(o.port_) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = std::exchange(o.fd_, -1);
    addr_ = std::move(o.addr_);
    port_ = o.port_;
  }
  return *this;
}

Listener::~Listener() { Close(); }

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Result<Listener> Listener::Listen(std::string_view address) {
  auto hp = SplitHostPort(address);
  if (!hp) return Fail(Error::Wrap(hp.error(), "listen tcp"));
  auto endpoints = resolve(Context::Background(), hp->host, hp->port, Clock::now() + std::chrono::seconds(10),
                           AI_PASSIVE);
  if (!endpoints) return Fail(Error::Wrap(endpoints.error(), "listen tcp"));
  // Only the first endpoint is bound, so a name with several addresses listens on just one of
  // them.
  const Endpoint& ep = endpoints->front();
  std::string prefix = "listen tcp " + std::string(address);
  int fd = socket(ep.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(Error::Wrap(sysError("socket", errno), prefix));
  // The Listener takes over the descriptor at once, so each early return below closes it through
  // the destructor.
  Listener l;
  l.fd_ = fd;
  int one = 1;
  // Lets a restarted program bind again while old connections on the port linger in TIME_WAIT. A
  // port with an active listener is still refused.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&ep.addr), ep.len) != 0)
    return Fail(Error::Wrap(sysError("bind", errno), prefix));
  if (listen(fd, 64) != 0) return Fail(Error::Wrap(sysError("listen", errno), prefix));
  // Asked from the socket after binding, because for port 0 the system has chosen the real number
  // only now.
  l.addr_ = localAddrOf(fd);
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  l.port_ = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  return l;
}

Result<Conn> Listener::Accept(const Context& ctx) {
  std::string prefix = "accept tcp " + addr_;
  if (fd_ < 0) return Fail(prefix + ": use of closed network connection");
  CancelFd cancel(ctx);
  for (;;) {
    // Accepting comes before polling, so a connection already queued is returned even if ctx has
    // ended. The flags are repeated because Linux does not pass them on from the listening socket.
    int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return Conn(fd);
    }
    // ECONNABORTED means that a client gave up while queued, which says nothing about the
    // listener, so the next one is tried.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(Error::Wrap(sysError("accept", errno), prefix));
    pollfd fds[2] = {{fd_, POLLIN, 0}, {cancel.Fd(), POLLIN, 0}};
    int n = poll(fds, 2, -1);
    if (n < 0 && errno != EINTR) return Fail(Error::Wrap(sysError("poll", errno), prefix));
    if (n > 0 && fds[1].revents) {
      if (auto err = ctx.Err(); err && !err->Is(ErrDeadlineExceeded()))
        return Fail(Error::Wrap(*err, prefix));
      return Fail(Error::Wrap(ErrTimeout(), prefix));
    }
  }
}

}  // namespace vv::net
