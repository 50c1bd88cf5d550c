/*
 * Exercises the agent API client over real loopback connections, checking what it sends and how it
 * turns answers, timeouts and broken connections into a status, an error and a decoded value. Most
 * tests set an answer on a TestServer, build a client with New, call Do, then inspect the
 * DoResult, a Target filled through DecodeTo, and the requests the server recorded. Raw listeners
 * take the server's place where a peer has to stay silent, break off early or play a proxy.
 * Handlers and peers run on other threads, so tests coordinate through a Gate or by joining the
 * thread before they read what it wrote.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "api/test_server.h"
#include "base/net.h"
#include "base/stalled_listener.h"
#include "base/test_scoped_env.h"

namespace vv::api {
namespace {

using namespace std::chrono_literals;
using testing::TestServer;

// A target whose untouched value shows that nothing was decoded into it.
struct Target {
  // A real answer replaces this value, so finding it afterwards proves that the decoder was not
  // run or changed nothing.
  std::string Name = "untouched";
  static auto jsonFields() { return std::tuple{json::F("name", &Target::Name)}; }
};

// Lets a test hold a server handler until the client has given up.
struct Gate {
  // Guards both flags. They are set under the lock and tested in the wait predicates, so a
  // notification sent before the other side starts waiting is not lost.
  std::mutex mu;
  std::condition_variable cv;
  bool arrived = false, released = false;

  // Called in the server's handler. It announces the request, then blocks until Release; waiting
  // gives up the mutex, which lets the test thread take it. The 10 s bound keeps a failing test
  // from hanging forever.
  void Arrive() {
    std::unique_lock lk(mu);
    arrived = true;
    cv.notify_all();
    cv.wait_for(lk, 10s, [&] { return released; });
  }
  // Returns at once if the request has already arrived, and gives up after 10 s without reporting
  // it.
  void WaitArrived() {
    std::unique_lock lk(mu);
    cv.wait_for(lk, 10s, [&] { return arrived; });
  }
  void Release() {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  }
};

using test_support::ScopedEnv;

// Compares a client with a token and a body to one with neither: Authorization depends on the
// token, Content-Type on the body, while Accept is sent by both.
TEST(ClientTest, SendsTheAgentHeaders) {
  TestServer server;
  server.Answer(200, "{}");
  auto ctx = Context::Background();

  auto paired = New(server.URL(), "tok_123", "VedaduVevad/1.2.3 (macos; amd64)");
  auto r = paired.Do(ctx, "POST", "/api/print-agent/heartbeat", std::string(R"({"a":1})"));
  ASSERT_FALSE(r.error) << r.error->Message();
  auto req = server.Last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/print-agent/heartbeat");
  EXPECT_EQ(req.body, R"({"a":1})");
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_EQ(req.Header("User-Agent"), "VedaduVevad/1.2.3 (macos; amd64)");
  EXPECT_EQ(req.Header("Content-Type"), "application/json");
  EXPECT_EQ(req.Header("Authorization"), "Bearer tok_123");

  auto unpaired = New(server.URL(), "", "ua");
  r = unpaired.Do(ctx, "GET", "/api/print-agent/jobs/next");
  ASSERT_FALSE(r.error) << r.error->Message();
  req = server.Last();
  EXPECT_EQ(req.Header("Accept"), "application/json");
  EXPECT_FALSE(req.HasHeader("Content-Type"));
  EXPECT_FALSE(req.HasHeader("Authorization"));
  EXPECT_EQ(req.body, "");

  // A body-less POST says so with a zero length and no content type.
  r = unpaired.Do(ctx, "POST", "/api/print-agent/goodbye");
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(server.Last().Header("Content-Length"), "0");
  EXPECT_FALSE(server.Last().HasHeader("Content-Type"));
}

// A CR LF inside the token would end the Authorization line and start another header. The request
// has to fail before anything is sent, hence status 0 and no recorded request.
TEST(ClientTest, RefusesHeaderValuesThatWouldAddHeaderLines) {
  TestServer server;
  auto r = New(server.URL(), "tok\r\nX-Evil: 1", "ua").Do(Context::Background(), "GET", "/x");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error->Message().find("tok"), std::string::npos) << "the token must not reach the message";
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientTest, TurnsEveryStatusIntoItsOutcome) {
  // One row per answer. Fields left out of a row mean success with the target untouched, so the
  // 204 row needs only its first four values.
  struct Case {
    std::string name;
    bool withToken;
    int status;
    std::string body;
    std::string contentType = "application/json";
    std::string wantError;  // empty: success
    bool wantRevoked = false;
    std::string wantCode;
    std::string wantName = "untouched";
  } cases[] = {
      {"revoked with token", true, 401, R"({"code":"revoked","message":"gone"})", "application/json",
       "device was disconnected on the website", true},
      {"revoked without token", false, 401, R"({"code":"revoked"})", "application/json", "server error 401", false,
       "revoked"},
      {"other 401 code", true, 401, R"({"code":"expired","message":"token expired"})", "application/json",
       "server error 401: token expired", false, "expired"},
      {"500 with message", true, 500, R"({"message":"database is down","code":"db"})", "application/json",
       "server error 500: database is down", false, "db"},
      {"502 with HTML", true, 502, "<html><body>Bad Gateway</body></html>", "text/html", "server error 502"},
      {"429", true, 429, R"({"message":"slow down"})", "application/json", "server error 429: slow down"},
      {"404 with an array", true, 404, "[1,2]", "application/json", "server error 404"},
      {"204 leaves the target", true, 204, ""},
      {"200 decodes", true, 200, R"({"NAME":"Bar","other":[1]})", "application/json", "", false, "", "Bar"},
      {"201 decodes", true, 201, R"({"name":"New"})", "application/json", "", false, "", "New"},
      {"200 null leaves the target", true, 200, "null"},
      {"200 empty body", true, 200, "", "application/json", "bad server response: "},
      {"200 wrong type", true, 200, R"({"name":5})", "application/json", "bad server response: "},
  };
  // One server serves all rows, since Answer replaces the previous handler; the client and the
  // target are new for each row.
  TestServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Answer(c.status, c.body, c.contentType);
    Target out;
    auto client = New(server.URL(), c.withToken ? "tok" : "", "ua");
    auto r = client.Do(Context::Background(), "GET", "/x", std::nullopt, DecodeTo(out));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(out.Name, c.wantName);
    if (c.wantError.empty()) {
      EXPECT_FALSE(r.error) << r.error->Message();
      continue;
    }
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->Message().starts_with(c.wantError)) << r.error->Message();
    // An expected text ending in ": " is only a prefix, so the message must be longer than it,
    // which shows that the decoder's own reason was appended.
    if (c.wantError.ends_with(": ")) {
      EXPECT_GT(r.error->Message().size(), c.wantError.size());
    }
    EXPECT_EQ(r.error->Is(ErrRevoked()), c.wantRevoked);
    EXPECT_EQ(IsRateLimited(*r.error), c.status == 429);
    const HTTPError* h = r.error->As<HTTPError>();
    // Two kinds of failure carry no HTTPError: a revoked device, which has its own error, and a
    // 2xx answer whose body does not decode. For example, the 200 row with a number as name fails,
    // yet h must be null.
    bool wantHTTPError = !c.wantRevoked && c.status >= 300;
    ASSERT_EQ(h != nullptr, wantHTTPError);
    if (h) {
      EXPECT_EQ(h->Status, c.status);
      EXPECT_EQ(h->Code, c.wantCode);
    }
  }
}

// The decision rests on the HTTPError payload, not on the text: a wrapped 429 counts, while a
// plain error reading "server error 429" does not.
TEST(ClientTest, RateLimitIsSeenThroughWrapping) {
  Error e = Error::Wrap(HTTPError{429, "", ""}.ToError(), "heartbeat");
  EXPECT_TRUE(IsRateLimited(e));
  EXPECT_FALSE(IsRateLimited(HTTPError{503, "", ""}.ToError()));
  EXPECT_FALSE(IsRateLimited(Error::New("server error 429")));
}

TEST(ClientTest, DoesNotFollowRedirects) {
  TestServer server;
  // The redirect target would answer with a decodable name, so a client that followed it would
  // show up three ways: status 200, a changed target and a second recorded request.
  server.OnRequest([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/elsewhere") {
      res.set_content(R"({"name":"followed"})", "application/json");
      return;
    }
    res.status = 302;
    res.set_header("Location", server.URL() + "/elsewhere");
  });
  Target out;
  auto r = New(server.URL(), "tok", "ua").Do(Context::Background(), "GET", "/x", std::nullopt, DecodeTo(out));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.error->Message(), "server error 302");
  ASSERT_NE(r.error->As<HTTPError>(), nullptr);
  EXPECT_EQ(out.Name, "untouched");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(ClientTest, ReadsAtMostOneMebibyteOfAnAnswer) {
  const size_t limit = 1 << 20;
  // Builds valid JSON of exactly the given size. The wrapping takes 9 + 2 = 11 bytes, so at the
  // limit of 1048576 bytes the name is 1048565 characters long.
  auto answerOfSize = [](size_t size) {
    const std::string open = R"({"name":")", close = R"("})";
    return open + std::string(size - open.size() - close.size(), 'a') + close;
  };
  TestServer server;
  auto client = New(server.URL(), "tok", "ua");

  server.Answer(200, answerOfSize(limit));
  Target out;
  auto r = client.Do(Context::Background(), "GET", "/x", std::nullopt, DecodeTo(out));
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(out.Name.size(), limit - 11);

  // With even one byte too many, the cut removes the closing brace. The shortened text is no
  // longer valid JSON, so the result is a decode error that still carries status 200.
  for (size_t size : {limit + 1, 4 * limit}) {
    server.Answer(200, answerOfSize(size));
    Target cut;
    r = client.Do(Context::Background(), "GET", "/x", std::nullopt, DecodeTo(cut));
    ASSERT_TRUE(r.error) << size;
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.error->Message().starts_with("bad server response: ")) << r.error->Message();
  }
}

TEST(ClientTest, ContextEndsARequestInFlight) {
  struct Case {
    std::string name;
    bool cancel;
    Error want;
  } cases[] = {{"cancelled", true, ErrCanceled()}, {"deadline", false, ErrDeadlineExceeded()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Gate gate;
    server.OnRequest([&](const httplib::Request&, httplib::Response& res) {
      gate.Arrive();
      res.set_content(R"({"name":"late"})", "application/json");
    });
    // Both calls yield a context and its cancel function, so one test body covers both ways of
    // ending. The 300 ms of the deadline case start here, before the request is sent.
    auto [ctx, cancel] = c.cancel ? WithCancel(Context::Background()) : WithTimeout(Context::Background(), 300ms);
    // Waits until the handler has the request, so that the cancellation hits a request in flight
    // and not one that has yet to start. In the deadline case the thread only waits and the
    // context ends by itself.
    std::jthread canceller([&, cancel = cancel] {
      gate.WaitArrived();
      if (c.cancel) cancel();
    });
    Target out;
    auto r = New(server.URL(), "tok", "ua").Do(ctx, "GET", "/slow", std::nullopt, DecodeTo(out));
    // Comes before the assertions because a failing ASSERT leaves the test at once, and the
    // handler would then stay blocked until its own 10 s limit.
    gate.Release();
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->Is(c.want)) << r.error->Message();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(out.Name, "untouched");
  }
}

// Unlike a request cut off in flight, a context that is already over must stop Do before the
// server sees anything.
TEST(ClientTest, AnEndedContextSendsNothing) {
  TestServer server;
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  auto r = New(server.URL(), "tok", "ua").Do(ctx, "GET", "/x");
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->Is(ErrCanceled()));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientTest, EachPhaseHasItsTimeLimit) {
  auto silent = net::Listener::Listen("127.0.0.1:0");  // accepts, never answers
  ASSERT_TRUE(silent.has_value());
  net::StalledListener stalled;  // connecting hangs
  // Listening briefly yields a port that was free a moment ago; once the listener is closed,
  // connecting to that port is refused.
  auto closed = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(closed.has_value());
  const std::string closedURL = "http://" + closed->Addr();
  closed->Close();

  const Timeouts slow;
  // Only the limit under test is short, so that no other limit can win.
  auto quick = [&](std::chrono::milliseconds Timeouts::*limit) {
    Timeouts t = slow;
    t.*limit = 300ms;
    return t;
  };
  struct Case {
    std::string name, url;
    Timeouts timeouts;
    std::chrono::milliseconds contextTimeout;
    std::string want;  // the message's end
  } cases[] = {
      {"no answer, context deadline", "http://" + silent->Addr(), slow, 300ms, "context deadline exceeded"},
      {"no answer head", "http://" + silent->Addr(), quick(&Timeouts::responseHeaders), 10s,
       "timeout awaiting response headers"},
      {"no TLS handshake", "https://" + silent->Addr(), quick(&Timeouts::tlsHandshake), 10s, "TLS handshake timeout"},
      {"no connection", "http://" + stalled.Addr(), quick(&Timeouts::connect), 10s, "connect timeout"},
      {"refused", closedURL, slow, 10s, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = WithTimeout(Context::Background(), c.contextTimeout);
    auto client = New(c.url, "tok", "ua", ClientOptions{.timeouts = c.timeouts});
    auto r = client.Do(ctx, "GET", "/api/print-agent/jobs/next");
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.status, 0);
    // The refused row expects an empty ending, which any message satisfies, so it is checked only
    // by its status and by the prefix below.
    EXPECT_TRUE(r.error->Message().ends_with(c.want)) << r.error->Message();
    // A context timeout of 10 s marks the rows where another limit or a refusal has to end the
    // request first. Their error must not pass for a context deadline, and it names the method and
    // the full URL.
    if (c.contextTimeout == 10s) {
      EXPECT_FALSE(r.error->Is(ErrDeadlineExceeded()));
      EXPECT_TRUE(r.error->Message().starts_with("GET \"" + c.url + "/api/print-agent/jobs/next\": "))
          << r.error->Message();
    }
    cancel();
  }
}

TEST(ClientTest, AFailureWhileReadingTheBodyKeepsTheStatus) {
  auto listener = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  std::jthread peer([&] {
    auto conn = listener->Accept(Context::Background());
    if (!conn) return;
    conn->SetTimeout(10s);
    // Reads the request head up to its blank line before answering. A failed read also ends the
    // loop, so the thread cannot get stuck here.
    for (auto l = conn->ReadLine(4096); l && *l != "\r\n";) l = conn->ReadLine(4096);
    // The connection closes 98 bytes short of the announced length.
    (void)conn->WriteAll("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"");
  });
  Target out;
  const std::string base = "http://" + listener->Addr();
  auto r = New(base, "tok", "ua").Do(Context::Background(), "GET", "/x", std::nullopt, DecodeTo(out));
  ASSERT_TRUE(r.error);
  // The status line had already arrived, so 200 is kept although the error is a transport error;
  // failures before the answer head report 0.
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.error->Message().starts_with("GET \"" + base + "/x\": ")) << r.error->Message();
  EXPECT_EQ(out.Name, "untouched");
}

TEST(ClientTest, TakesTheProxyFromTheEnvironmentExceptForLoopback) {
  auto proxy = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(proxy.has_value());
  ScopedEnv httpProxy("http_proxy", "http://" + proxy->Addr());
  // Clears both spellings, so that an exclusion list in the developer's environment cannot make
  // the client bypass the proxy.
  ScopedEnv noProxy("no_proxy", std::nullopt), noProxyUpper("NO_PROXY", std::nullopt);

  std::string requestLine;
  std::jthread fakeProxy([&] {
    auto conn = proxy->Accept(Context::Background());
    if (!conn) return;
    conn->SetTimeout(10s);
    auto line = conn->ReadLine(4096);
    if (line) requestLine = *line;
    // Continues from the request line already read and skips the headers; the answer goes out
    // after the blank line.
    for (auto l = line; l && *l != "\r\n";) l = conn->ReadLine(4096);
    (void)conn->WriteAll(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 17\r\n"
        "Connection: close\r\n\r\n{\"name\":\"proxy\"}\n");
  });
  Target out;
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  auto r = New("http://agent.invalid", "tok", "ua")
               .Do(Context::Background(), "GET", "/api/print-agent/jobs/next", std::nullopt, DecodeTo(out));
  // The join makes requestLine safe to read, as the proxy thread writes it without a lock.
  fakeProxy.join();
  ASSERT_FALSE(r.error) << r.error->Message();
  // A proxy is sent the absolute URL in the request line, where a server reached directly would
  // get just the path.
  EXPECT_EQ(requestLine, "GET http://agent.invalid/api/print-agent/jobs/next HTTP/1.1\r\n");
  EXPECT_EQ(out.Name, "proxy");

  // The proxy has gone; a loopback server is still reached directly.
  proxy->Close();
  TestServer local;
  local.Answer(200, "{}");
  r = New(local.URL(), "tok", "ua").Do(Context::Background(), "GET", "/x");
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(local.Requests().size(), 1u);
}

TEST(ClientTest, KeepsItsOwnConnectionsAlive) {
  TestServer server;
  server.Answer(200, "{}");
  auto first = New(server.URL(), "tok", "ua");
  auto second = New(server.URL(), "tok", "ua");
  // The client's port, as the server sees it, identifies a connection. Both clients live through
  // the whole loop, so the first one's idle connection is there to be reused by its second
  // request.
  for (const auto* client : {&first, &first, &second}) {
    auto r = client->Do(Context::Background(), "GET", "/x");
    ASSERT_FALSE(r.error) << r.error->Message();
  }
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].remotePort, requests[1].remotePort) << "the second request reuses the connection";
  EXPECT_NE(requests[2].remotePort, requests[0].remotePort) << "another client has its own connections";
}

TEST(ClientTest, ServesSeveralThreadsAtOnce) {
  TestServer server;
  // Echoes the path without its slash as the name, so an answer delivered to the wrong thread
  // shows up as a mismatch.
  server.OnRequest([](const httplib::Request& req, httplib::Response& res) {
    res.set_content(R"({"name":")" + req.path.substr(1) + R"("})", "application/json");
  });
  auto client = New(server.URL(), "tok", "ua");
  std::atomic<int> good = 0;
  {
    // The inner scope ends by joining the threads, so good is final when it is compared: 4 threads
    // times 10 requests make 40.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) {
          // Unique across threads and rounds, for example "2-7" for the eighth request of the
          // third thread.
          std::string name = std::to_string(t) + "-" + std::to_string(i);
          Target out;
          auto r = client.Do(Context::Background(), "GET", "/" + name, std::nullopt, DecodeTo(out));
          if (!r.error && out.Name == name) ++good;
        }
      });
  }
  EXPECT_EQ(good, 40);
}

}  // namespace
}  // namespace vv::api
