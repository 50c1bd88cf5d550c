// The browser front end over real HTTP on loopback, with a scripted command
// target standing in for the application.
#include "webui/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "base/json.h"
#include "base/net.h"
#include "webui/embedded_files.h"
#include "webui/test_event_reader.h"
#include "webui/secret.h"

namespace vv::webui {
namespace {

using testing::EventReader;

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Answers "State" with a fixed record, "Echo" with its arguments, and fails
// the rest the way the application's command table does.
class FakeCommands : public app::CommandTarget {
 public:
  Result<std::string> Call(std::string_view name, std::string_view args) override {
    {
      std::lock_guard lk(mu);
      calls.emplace_back(name, args);
    }
    if (name == "State") return std::string(R"({"lang":"en","paired":false})");
    if (name == "Echo") return std::string(args.empty() ? "null" : args);
    if (name == "Nothing") return std::string("null");
    if (name == "Strict") return Fail(Error::Wrap(app::ErrBadArguments(), "Strict: argument 1 must be a boolean"));
    if (name == "Broken") return Fail("disk on fire");
    return Fail(Error::Wrap(app::ErrUnknownCommand(), std::string(name)));
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> calls;
};

class WebServer : public ::testing::Test {
 protected:
  void SetUp() override {
    secret = *NewSecret();
    ServerOptions options;
    options.secret = secret;
    options.keepAlive = 100ms;
    auto s = Server::Start(options, commands, events);
    ASSERT_TRUE(s) << s.error().Message();
    server = std::move(*s);
    host = "127.0.0.1:" + std::to_string(server->Port());
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(5, 0);
    return c;
  }
  httplib::Headers bearer() { return {{"Authorization", "Bearer " + secret}}; }

  httplib::Result call(const std::string& name, const std::string& body, httplib::Headers headers = {}) {
    if (headers.empty()) headers = bearer();
    return client().Post("/api/call/" + name, headers, body, "application/json");
  }

  FakeCommands commands;
  EventHub events;
  std::unique_ptr<Server> server;
  std::string secret, host;
};

TEST_F(WebServer, TheSecretAddressServesThePageAndNeverACookie) {
  EXPECT_EQ(server->PageAddress(), "http://" + host + "/?token=" + secret);

  // Right or stale, the address gets the page: its script keeps the secret
  // and tells a stale one from the API's refusal.
  for (const std::string& token : {secret, secret.substr(1) + "x"}) {
    auto r = client().Get("/?token=" + token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_THAT(r->body, HasSubstr("runtime.js"));
    EXPECT_FALSE(r->has_header("Set-Cookie"));
  }
  auto state = call("State", "");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
  EXPECT_EQ(state->body, R"({"lang":"en","paired":false})");
  EXPECT_FALSE(state->has_header("Set-Cookie"));
}

TEST_F(WebServer, TheAPIRefusesRequestsWithoutTheSecret) {
  const std::string almost = secret.substr(0, secret.size() - 1) + (secret.back() == 'A' ? "B" : "A");
  const std::vector<std::pair<std::string, httplib::Headers>> refused = {
      {"nothing", {}},
      {"the secret as a cookie", {{"Cookie", "vv_session=" + secret}}},
      {"wrong bearer", {{"Authorization", "Bearer " + almost}}},
      {"secret without scheme", {{"Authorization", secret}}},
      {"empty bearer", {{"Authorization", "Bearer "}}},
  };
  for (const auto& [what, headers] : refused) {
    httplib::Headers h = headers;
    h.emplace("X-Case", what);  // never empty, so call() does not add the bearer
    auto r = call("State", "", h);
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, 401) << what;
    EXPECT_THAT(r->body, HasSubstr("\"error\"")) << what;
    auto events = client().Get("/api/events", h);
    ASSERT_TRUE(events) << what;
    EXPECT_EQ(events->status, 401) << what;
  }
  EXPECT_TRUE(commands.calls.empty()) << "a refused request reached a command";
}

TEST_F(WebServer, ForeignHostOrOriginIsRefusedOnEveryPath) {
  const std::string otherPort = "127.0.0.1:" + std::to_string(server->Port() == 65535 ? 1 : server->Port() + 1);
  const std::vector<std::pair<std::string, httplib::Headers>> cases = {
      {"rebound name", {{"Host", "evil.example:" + std::to_string(server->Port())}}},
      {"other port", {{"Host", otherPort}}},
      {"foreign origin", {{"Origin", "http://evil.example"}}},
      {"origin of another port", {{"Origin", "http://" + otherPort}}},
      {"opaque origin", {{"Origin", "null"}}},
  };
  // What a browser says of a request from another site or a typed address.
  for (const char* site : {"cross-site", "same-site", "none"}) {
    httplib::Headers h = bearer();
    h.emplace("Sec-Fetch-Site", site);
    auto r = call("State", "", h);
    ASSERT_TRUE(r) << site;
    EXPECT_EQ(r->status, 403) << site;
    auto events = client().Get("/api/events", h);
    ASSERT_TRUE(events) << site;
    EXPECT_EQ(events->status, 403) << site;
  }
  for (const auto& [what, headers] : cases) {
    httplib::Headers h = headers;
    h.emplace("Authorization", "Bearer " + secret);
    for (const char* path : {"/", "/runtime.js", "/?token=x", "/api/events"}) {
      auto r = client().Get(path, h);
      ASSERT_TRUE(r) << what << " " << path;
      EXPECT_EQ(r->status, 403) << what << " " << path;
    }
    auto r = call("State", "", h);
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, 403) << what;
  }
  EXPECT_TRUE(commands.calls.empty());

  // The page's own origin, under either loopback name, is welcome.
  for (const std::string& own : {host, "localhost:" + std::to_string(server->Port())}) {
    auto r = call("State", "",
                  {{"Authorization", "Bearer " + secret}, {"Host", own}, {"Origin", "http://" + own}, {"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << own;
  }
}

TEST_F(WebServer, CommandsAnswerWithTheirResultOrAClearError) {
  struct Case {
    std::string name, body;
    int status;
    std::string answer;  // the whole body, or a part of the error text
  };
  const std::vector<Case> cases = {
      {"State", "", 200, R"({"lang":"en","paired":false})"},
      {"Echo", R"(["1234-5678","Till 1"])", 200, R"(["1234-5678","Till 1"])"},
      {"Nothing", "[]", 200, "null"},
      {"NoSuchCommand", "", 404, "NoSuchCommand"},
      {"Strict", "[1]", 400, "argument 1 must be a boolean"},
      {"Broken", "", 500, "disk on fire"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.body, {{"Accept-Encoding", "gzip, deflate, br"}, {"Authorization", "Bearer " + secret}});
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.name;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(r->body, c.answer);
    } else {
      auto v = json::Parse(r->body);
      ASSERT_TRUE(v) << r->body;
      ASSERT_NE(v->Find("error"), nullptr) << r->body;
      EXPECT_THAT(v->Find("error")->text, HasSubstr(c.answer));
    }
  }
  // A POST without any body, as "curl -X POST" sends it, is a call without arguments.
  auto conn = net::Dial(Context::Background(), host, 5s);
  ASSERT_TRUE(conn);
  conn->SetTimeout(5s);
  ASSERT_TRUE(conn->WriteAll("POST /api/call/State HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + secret +
                             "\r\nConnection: close\r\n\r\n"));
  auto raw = conn->ReadAll(1 << 16);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->starts_with("HTTP/1.1 200")) << *raw;
  EXPECT_TRUE(raw->ends_with(R"({"lang":"en","paired":false})")) << *raw;

  // The command receives exactly the body, empty meaning no arguments.
  std::lock_guard lk(commands.mu);
  ASSERT_GE(commands.calls.size(), 2u);
  EXPECT_EQ(commands.calls[0], (std::pair<std::string, std::string>{"State", ""}));
  EXPECT_EQ(commands.calls[1].second, R"(["1234-5678","Till 1"])");
}

TEST_F(WebServer, BodiesOverOneMebibyteAreRefused) {
  const std::string small = "[\"" + std::string((1 << 20) - 4, 'a') + "\"]";  // exactly 1 MiB
  auto ok = call("Echo", small);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // One byte more is refused on its head, before the body is read: asked
  // on a raw socket, as the answer may come before a client finished writing.
  auto conn = net::Dial(Context::Background(), host, 5s);
  ASSERT_TRUE(conn);
  conn->SetTimeout(5s);
  ASSERT_TRUE(conn->WriteAll("POST /api/call/Echo HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + secret +
                             "\r\nContent-Length: " + std::to_string(small.size() + 1) + "\r\nConnection: close\r\n\r\n"));
  auto raw = conn->ReadAll(1 << 16);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->starts_with("HTTP/1.1 413")) << *raw;
  EXPECT_THAT(*raw, HasSubstr("\"error\""));
}

TEST_F(WebServer, ServesTheEmbeddedInterfaceAndTheRuntimeWithoutTheSecret) {
  // As a browser asks: compressing on every request would cost more than it
  // saves on loopback, so the bytes come as they are.
  const httplib::Headers browser = {{"Accept-Encoding", "gzip, deflate, br"}};
  for (const auto& f : InterfaceFiles().All()) {
    auto r = client().Get("/" + std::string(f.path), browser);
    ASSERT_TRUE(r) << f.path;
    EXPECT_EQ(r->status, 200) << f.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), f.contentType) << f.path;
    EXPECT_FALSE(r->has_header("Content-Encoding")) << f.path;
    EXPECT_EQ(r->body, f.data) << f.path;
    // A reload with the validator downloads nothing again.
    const std::string tag = r->get_header_value("ETag");
    ASSERT_FALSE(tag.empty()) << f.path;
    auto again = client().Get("/" + std::string(f.path), {{"If-None-Match", tag}});
    ASSERT_TRUE(again) << f.path;
    EXPECT_EQ(again->status, 304) << f.path;
    EXPECT_EQ(again->body, "") << f.path;
  }
  // Distinct files have distinct validators; an old one gets the file.
  auto index = client().Get("/");
  auto app = client().Get("/main.js", {{"If-None-Match", "\"0000000000000000-1\""}});
  ASSERT_TRUE(index && app);
  EXPECT_EQ(app->status, 200);
  EXPECT_NE(index->get_header_value("ETag"), app->get_header_value("ETag"));
  auto runtime = client().Get("/runtime.js");
  ASSERT_TRUE(runtime);
  EXPECT_EQ(runtime->status, 200);
  EXPECT_EQ(runtime->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_THAT(runtime->body, HasSubstr("window.vvBridge"));

  for (const char* missing : {"/no-such.js", "/icons/", "/../CMakeLists.txt", "/api/nothing"}) {
    auto r = client().Get(missing, bearer());
    ASSERT_TRUE(r) << missing;
    EXPECT_EQ(r->status, 404) << missing;
  }
}

TEST_F(WebServer, ThePageNamesItsFilesUnderThisBuildsFolderWhereBrowsersKeepThem) {
  // The page is asked about on every load; it sets its base to a folder
  // named after this build's files.
  auto index = client().Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->get_header_value("Cache-Control"), "no-cache");
  std::smatch base;
  ASSERT_TRUE(std::regex_search(index->body, base, std::regex(R"re(<head><base href="(/r/[0-9a-f]{16}/)">)re")))
      << index->body.substr(0, 200);
  const std::string folder = base[1];
  EXPECT_THAT(index->body, HasSubstr("runtime.js"));

  // Under that folder every file, the runtime too, is kept for good: a
  // reload asks for none of them again.
  for (const char* name : {"main.js", "icons/print.svg", "runtime.js"}) {
    auto r = client().Get(folder + name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 200) << name;
    EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=31536000, immutable") << name;
    auto plain = client().Get(std::string("/") + name);
    ASSERT_TRUE(plain) << name;
    EXPECT_EQ(r->body, plain->body) << name;
    EXPECT_EQ(plain->get_header_value("Cache-Control"), "no-cache") << name;
  }
  // Another build's folder holds nothing here: a page from before an
  // update never mixes old and new files.
  std::string other = folder;
  other[3] = other[3] == '0' ? '1' : '0';
  auto r = client().Get(other + "main.js");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(WebServer, EventsReachEveryOpenPageUntilTheServerStops) {
  EventReader first(server->Port(), bearer());
  EventReader second(server->Port(), bearer());
  ASSERT_TRUE(first.WaitFor(": connected"));
  ASSERT_TRUE(second.WaitFor(": connected"));

  events.Publish("state", R"({"paired":true})");
  events.Publish("navigate", R"("settings")");
  for (EventReader* r : {&first, &second}) {
    EXPECT_TRUE(r->WaitFor("event: state\ndata: {\"paired\":true}\n\nevent: navigate\ndata: \"settings\"\n\n"))
        << r->Received();
    // Idle streams get comment lines (every 100 ms here).
    EXPECT_TRUE(r->WaitFor(": keep-alive\n\n")) << r->Received();
  }

  server->Stop();
  EXPECT_TRUE(first.WaitEnded());
  EXPECT_TRUE(second.WaitEnded());
}

// The address forms are the shared parser's; the page adds that localhost
// is bound as 127.0.0.1 and says why it stays on loopback.
TEST(ListenAddress, LocalhostIsBoundAsIPv4Loopback) {
  auto a = ParseListenAddress("LOCALHOST:9000");
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(a->host, "127.0.0.1");
  EXPECT_EQ(a->port, 9000);
  EXPECT_EQ(ParseListenAddress("0.0.0.0:8080").error().Message(),
            "refusing to listen on 0.0.0.0: the page is served on loopback addresses only");
}

TEST(ListenAddress, EverySpellingOfLoopbackServesThePageOnItsPort) {
  FakeCommands commands;
  EventHub events;
  for (const char* text : {"[0:0:0:0:0:0:0:1]:0", "[::ffff:127.0.0.1]:0", "[::1]:0"}) {
    auto at = ParseListenAddress(text);
    ASSERT_TRUE(at) << text << ": " << at.error().Message();
    auto server = Server::Start({.listen = *at, .secret = *NewSecret()}, commands, events);
    ASSERT_TRUE(server) << text << ": " << server.error().Message();
    EXPECT_GT((*server)->Port(), 0) << text;
    httplib::Client c((*server)->Origin());
    auto page = c.Get("/");
    ASSERT_TRUE(page) << (*server)->Origin();
    EXPECT_EQ(page->status, 200) << (*server)->Origin();
  }
}

}  // namespace
}  // namespace vv::webui
