/*
 * Exercises address splitting, dialing, bounded reads, deadlines and accepting over real loopback
 * sockets. The listeners ask for port 0 and the tests read the chosen port back, so they do not
 * depend on a fixed number. Peer supplies a scripted other end on its own thread, and
 * StalledListener an address where a connect stays pending. Time limits are short, while the upper
 * bounds on elapsed time are generous enough for a slow machine.
 */
#include "base/net.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/stalled_listener.h"

namespace vv::net {
namespace {

using namespace std::chrono_literals;

TEST(SplitHostPort, Forms) {
  struct Case {
    std::string in, host, port, error;
  };
  // An empty error marks a case that must succeed. An empty port is accepted here, as in
  // "printer.local:", because splitting does not judge the port.
  for (const auto& c : std::vector<Case>{
           {"10.0.0.7:9100", "10.0.0.7", "9100", ""},
           {"printer.local:", "printer.local", "", ""},
           {"[fe80::1]:9101", "fe80::1", "9101", ""},
           {":80", "", "80", ""},
           {"10.0.0.7", "", "", "address 10.0.0.7: missing port in address"},
           {"fe80::1", "", "", "address fe80::1: too many colons in address"},
           {"[fe80::1]", "", "", "address [fe80::1]: missing port in address"},
           {"[fe80::1", "", "", "address [fe80::1: missing ']' in address"},
           {"[fe80::1]x:1", "", "", "address [fe80::1]x:1: missing port in address"},
           {"a]:1", "", "", "address a]:1: unexpected ']' in address"},
       }) {
    auto r = SplitHostPort(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.in << ": " << r.error().Message();
      EXPECT_EQ(r->host, c.host) << c.in;
      EXPECT_EQ(r->port, c.port) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  EXPECT_EQ(JoinHostPort("fe80::1", "9100"), "[fe80::1]:9100");
  EXPECT_EQ(JoinHostPort("pos", "1"), "pos:1");
}

// A free loopback port with nobody listening on it.
int closedPort() {
  // The listener is destroyed on return, which closes the socket and leaves the port unused, so a
  // connect to it is refused.
  auto l = Listener::Listen("127.0.0.1:0");
  return l->Port();
}

TEST(Net, LineExchangeOverLoopback) {
  for (std::string host : {"127.0.0.1", "[::1]", "localhost"}) {
    // The listener stays on IPv4 for "localhost", while the name may resolve to ::1 first. Dial
    // then has to move on from the refused address to 127.0.0.1.
    std::string bind = host == "localhost" ? "127.0.0.1" : host;
    auto l = Listener::Listen(bind + ":0");
    ASSERT_TRUE(l) << l.error().Message();
    auto server = std::async(std::launch::async, [&]() -> std::string {
      auto c = l->Accept(Context::Background());
      if (!c) return c.error().Message();
      auto line = c->ReadLine(64);
      if (!line) return line.error().Message();
      (void)c->WriteAll("APPROVED RRN=1\nrest");
      return *line + "|" + c->RemoteAddr();
    });
    auto c = Dial(Context::Background(), host + ":" + std::to_string(l->Port()), 5s);
    ASSERT_TRUE(c) << c.error().Message();
    ASSERT_TRUE(c->WriteAll("PAY 1250\n"));
    EXPECT_EQ(*c->ReadLine(64), "APPROVED RRN=1\n");
    // "rest" was sent together with the line, so ReadLine may already have received it; it must
    // come out of the buffer and not be lost.
    EXPECT_EQ(*c->Read(), "rest");
    // The server's Conn is destroyed when its lambda returns, and that close is what arrives here
    // as EOF.
    auto eof = c->Read();
    ASSERT_FALSE(eof);
    EXPECT_TRUE(eof.error().Is(ErrEOF()));
    // Each side's remote address must be the other side's local one.
    EXPECT_EQ(server.get(), "PAY 1250\n|" + c->LocalAddr());
    EXPECT_EQ(c->RemoteAddr(), l->Addr());
  }
}

TEST(Net, DialErrors) {
  int port = closedPort();
  auto refused = Dial(Context::Background(), "127.0.0.1:" + std::to_string(port), 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": connect: connection refused");

  auto noPort = Dial(Context::Background(), "127.0.0.1", 5s);
  ASSERT_FALSE(noPort);
  EXPECT_EQ(noPort.error().Message(), "dial tcp: address 127.0.0.1: missing port in address");
}

TEST(Net, ConnectLimitAndCancellation) {
  StalledListener stalled;
  auto start = std::chrono::steady_clock::now();
  auto timedOut = Dial(Context::Background(), stalled.Addr(), 300ms);
  ASSERT_FALSE(timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(timedOut.error().Message(), "dial tcp " + stalled.Addr() + ": i/o timeout");
  EXPECT_TRUE(timedOut.error().Is(ErrTimeout()));

  // The caller's deadline bounds the connect limit too.
  auto [short_, c1] = WithTimeout(Context::Background(), 200ms);
  start = std::chrono::steady_clock::now();
  // The 30 s limit is far beyond the context's 200 ms, so only the context can end this dial in
  // time, and it must still show up as ErrTimeout.
  auto byContext = Dial(short_, stalled.Addr(), 30s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_FALSE(byContext);
  EXPECT_TRUE(byContext.error().Is(ErrTimeout()));

  auto [ctx, cancel] = WithCancel(Context::Background());
  std::jthread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  auto canceled = Dial(ctx, stalled.Addr(), 30s);
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().Message(), "dial tcp " + stalled.Addr() + ": operation was canceled");
  // The cancellation stays recognisable under the dial prefix and is not turned into a timeout.
  EXPECT_TRUE(canceled.error().Is(ErrCanceled()));
}

// A peer that accepts one connection, sends what it is given, and then either
// closes or stays silent until the test ends.
struct Peer {
  explicit Peer(std::string send, bool close) {
    l = std::move(*Listener::Listen("127.0.0.1:0"));
    thread = std::jthread([this, send, close] {
      auto c = l.Accept(ctx);
      if (!c) return;
      (void)c->WriteAll(send);
      // Keeps c open until the destructor cancels the context; returning earlier would close the
      // connection and give the client an EOF instead of silence.
      if (!close) ctx.Wait();
    });
  }
  // Cancelling ends a pending Accept or Wait, without which joining the thread would hang.
  ~Peer() { cancel(); }
  Conn Dial() { return std::move(*net::Dial(Context::Background(), l.Addr(), 5s)); }

  Listener l;
  std::pair<Context, CancelFunc> pair = WithCancel(Context::Background());
  Context ctx = pair.first;
  CancelFunc cancel = pair.second;
  // Has to stay the last member: members are destroyed in reverse order, so the thread is joined
  // while l and ctx, which it uses, still exist.
  std::jthread thread;
};

TEST(Net, BoundedLineReads) {
  {
    // The first line is 63 letters plus the newline, exactly 64 bytes. The 64 letters after it
    // fill the limit with no newline, so the second read fails without waiting for the close.
    Peer p(std::string(63, 'a') + "\n" + std::string(64, 'b'), true);
    auto c = p.Dial();
    EXPECT_EQ(c.ReadLine(64)->size(), 64u);  // exactly at the limit, newline included
    auto tooLong = c.ReadLine(64);
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().Is(ErrLineTooLong()));
    EXPECT_EQ(tooLong.error().Message(), "read tcp " + c.LocalAddr() + "->" + c.RemoteAddr() + ": line too long");
  }
  {
    Peer p("APPROVED", true);  // closes without finishing the line
    auto c = p.Dial();
    auto r = c.ReadLine(1024);
    ASSERT_FALSE(r);
    // The unfinished line is not returned as if it were complete.
    EXPECT_EQ(r.error().Message(), "EOF");
  }
}

TEST(Net, DeadlinesBoundReadsAndWrites) {
  Peer p("", false);  // accepts, never answers, never reads
  auto c = p.Dial();
  c.SetTimeout(200ms);
  auto r = c.ReadLine(1024);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeout()));
  EXPECT_EQ(r.error().Message(), "read tcp " + c.LocalAddr() + "->" + c.RemoteAddr() + ": i/o timeout");

  // A timeout does not close the connection, so a fresh deadline is enough to use it again.
  c.SetTimeout(300ms);
  // Once the buffers on both sides are full, send has no more room and the wait for POLLOUT runs
  // into the deadline.
  auto w = c.WriteAll(std::string(64 << 20, 'x'));  // far more than the socket buffers hold
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().Is(ErrTimeout()));
  EXPECT_TRUE(w.error().Message().starts_with("write tcp "));
}

TEST(Net, ReadAllStopsAtItsLimit) {
  {
    Peer p(std::string(100000, 'z'), true);
    auto c = p.Dial();
    // 1 << 20 is 1048576, well above the 100000 bytes sent, so the close ends the read and not the
    // limit.
    EXPECT_EQ(c.ReadAll(1 << 20)->size(), 100000u);
  }
  {
    Peer p(std::string(100000, 'z'), true);
    auto c = p.Dial();
    // Fails once more than 1000 bytes are buffered, without collecting all 100000.
    EXPECT_FALSE(c.ReadAll(1000));
  }
}

TEST(Net, AcceptEndsWithItsContext) {
  auto l = Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 100ms);
  auto r = l->Accept(ctx);
  ASSERT_FALSE(r);
  // The end of the context's time reads as an i/o timeout, not as a cancellation.
  EXPECT_EQ(r.error().Message(), "accept tcp " + l->Addr() + ": i/o timeout");
  // The first listener is still open, so its port stays taken despite SO_REUSEADDR.
  auto taken = Listener::Listen(l->Addr());
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Message(), "listen tcp " + l->Addr() + ": bind: address already in use");
}

}  // namespace
}  // namespace vv::net
