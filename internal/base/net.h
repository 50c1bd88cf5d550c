#pragma once
// TCP for printers and payment terminals: dialing with a connect time limit
// and the caller's context, connections whose reads and writes share one
// deadline, bounded line reads, and a small listener (for the virtual printer
// and for tests). Error texts read like "dial tcp 127.0.0.1:9: connect:
// connection refused" or "read tcp 127.0.0.1:5000->127.0.0.1:9100: i/o timeout".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace vv::net {

// "i/o timeout": a connect limit, a deadline or the context's deadline passed.
const Error& ErrTimeout();
// "EOF": the peer closed the connection.
const Error& ErrEOF();
// "line too long": ReadLine met its limit before a newline.
const Error& ErrLineTooLong();

struct HostPort {
  std::string host;
  std::string port;
};
// Splits "host:port", "[v6]:port" by the usual rules: the port follows the
// last colon; a bracketed host loses its brackets. "missing port in address",
// "too many colons in address" and the like when the text has no such form.
Result<HostPort> SplitHostPort(std::string_view hostport);
// host ":" port, with an IPv6 host in brackets.
std::string JoinHostPort(std::string_view host, std::string_view port);

// True for "localhost", 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool IsLoopbackHost(std::string_view host);

class Conn {
 public:
  Conn() = default;
  Conn(Conn&& o) noexcept;
  Conn& operator=(Conn&& o) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // One point in time after which every read and write fails with
  // ErrTimeout; nullopt for none.
  void SetDeadline(std::optional<SteadyTime> deadline) { deadline_ = deadline; }
  void SetTimeout(std::chrono::nanoseconds d) { deadline_ = std::chrono::steady_clock::now() + d; }

  // Writes every byte or fails.
  Result<> WriteAll(std::string_view data);
  // Returns what arrives next, 1 to max bytes; ErrEOF once the peer closed.
  Result<std::string> Read(size_t max = 65536);
  // Reads through the next "\n" and returns the line with it. ErrEOF when the
  // peer closes first; ErrLineTooLong when maxLen bytes came without one.
  Result<std::string> ReadLine(size_t maxLen);
  // Reads until the peer closes. More than maxBytes is an error ("more than
  // N bytes") so that a peer cannot fill the memory.
  Result<std::string> ReadAll(size_t maxBytes);

  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& LocalAddr() const { return local_; }
  const std::string& RemoteAddr() const { return remote_; }

 private:
  friend Result<Conn> Dial(const Context&, std::string_view, std::chrono::nanoseconds);
  friend class Listener;
  explicit Conn(int fd);
  // Waits for the socket to allow events (POLLIN/POLLOUT) before the deadline.
  Result<> waitFor(short events, std::string_view op);
  Error opError(std::string_view op, const Error& cause) const;
  Result<> fill(std::string_view op);

  int fd_ = -1;
  std::optional<SteadyTime> deadline_;
  std::string buffered_;  // read but not yet returned (after a line)
  std::string local_, remote_;
};

// Connects to "host:port" (an IPv4 or bracketed IPv6 literal or a host name)
// within timeout and while ctx lives.
Result<Conn> Dial(const Context& ctx, std::string_view address, std::chrono::nanoseconds timeout);

class Listener {
 public:
  Listener() = default;
  Listener(Listener&& o) noexcept;
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // Binds and listens, e.g. on "127.0.0.1:0" for any free loopback port.
  static Result<Listener> Listen(std::string_view address);
  // Waits for the next connection while ctx lives.
  Result<Conn> Accept(const Context& ctx);
  // The bound address ("127.0.0.1:41234") and its port.
  const std::string& Addr() const { return addr_; }
  int Port() const { return port_; }
  void Close();

 private:
  int fd_ = -1;
  std::string addr_;
  int port_ = 0;
};

}  // namespace vv::net
