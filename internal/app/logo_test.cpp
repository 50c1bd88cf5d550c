// The venue logo against a local web server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/base64.h"
#include "app/logo.h"
#include "app/test_support.h"

namespace vv::app::testing {
namespace {

// The explicit length is needed because the data contains zero bytes; a plain literal would end
// after the 8 signature bytes. 8 signature, 4 length and 4 name bytes make 16.
const std::string kPNG("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);

// Runs a web server on its own thread, with one route for each kind of answer. Only /logo.png and
// /gone raise hits, so the counter shows whether the cache spared the server a request.
class LogoTest : public AppTest {
 protected:
  LogoTest() {
    server.Get("/logo.png", [&](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      userAgent = req.get_header_value("User-Agent");
      accept = req.get_header_value("Accept");
      res.set_content(kPNG, "image/png; charset=binary");
    });
    server.Get("/octet", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPNG, "application/octet-stream");
    });
    server.Get("/page", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html>hello</html>", "text/html");
    });
    server.Get("/gone", [&](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = 404;
    });
    server.Get("/secret", [&](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    server.Get("/empty", [&](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    server.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kMaxLogoBytes + 1000, 'G'), "image/gif");
    });
    server.Get("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/logo.png"); });
    server.Get("/loop", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/to-file", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    // The system picks a free port, and binding before the thread starts makes the port known to
    // URL at once.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MakeApp();
  }
  ~LogoTest() override {
    // listen_after_bind returns only after stop, so joining first would hang. Without the join,
    // destroying the running thread object would end the process.
    server.stop();
    thread.join();
  }
  std::string URL(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
  json::Value Fetch(const std::string& url) { return Call("FetchVenueLogo", "[\"" + url + "\"]"); }

  httplib::Server server;
  int port = 0;
  std::thread thread;
  // Atomic because the server's thread raises it while the test's thread reads it.
  std::atomic<int> hits{0};
  std::string userAgent, accept;
};

// The first address is padded with spaces and the second is not. They share a cache entry because
// trimming happens before the lookup.
TEST_F(LogoTest, ImageBecomesADataURLAndIsCached) {
  json::Value r = Fetch("  " + URL("/logo.png") + " ");
  ASSERT_TRUE(Flag(r, "ok")) << Text(r, "error");
  EXPECT_EQ(Text(r, "data_url"), "data:image/png;base64," + base64::Encode(kPNG));
  EXPECT_EQ(Keys(r), (std::vector<std::string>{"ok", "data_url"})) << "no state in a logo answer";
  EXPECT_EQ(userAgent, "VedaduVevad/1.2.3 (logo)");
  EXPECT_EQ(accept, "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
  EXPECT_EQ(Text(Fetch(URL("/logo.png")), "data_url"), Text(r, "data_url"));
  // Checked before /moved is fetched: that address has its own cache entry, so its redirect
  // reaches /logo.png a second time.
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(Text(Fetch(URL("/moved")), "data_url"), Text(r, "data_url")) << "redirects are followed";
}

// The first four addresses are refused before any request. /loop exceeds the redirect limit and
// /to-file leads to a scheme curl was told not to follow; both end with a redirect status, not a
// 2xx one, and so count as fetch_failed and not as empty.
TEST_F(LogoTest, Failures) {
  struct Case {
    std::string url, error;
  } cases[] = {
      {"ftp://127.0.0.1/logo.png", "bad_url"},
      {"file:///etc/passwd", "bad_url"},
      {"http://", "bad_url"},
      {"not a url", "bad_url"},
      {URL("/page"), "not_image"},
      {URL("/secret"), "http_403"},
      {URL("/empty"), "empty"},
      {URL("/loop"), "fetch_failed"},
      {URL("/to-file"), "fetch_failed"},
      {"http://127.0.0.1:1/logo.png", "fetch_failed"},
  };
  for (const auto& c : cases) {
    json::Value r = Fetch(c.url);
    EXPECT_FALSE(Flag(r, "ok")) << c.url;
    EXPECT_EQ(Text(r, "error"), c.error) << c.url;
    EXPECT_EQ(Text(r, "data_url"), "");
  }
}

TEST_F(LogoTest, NotFoundIsRememberedOtherFailuresAreNot) {
  EXPECT_EQ(Text(Fetch(URL("/gone")), "error"), "http_404");
  EXPECT_EQ(Text(Fetch(URL("/gone")), "error"), "unavailable");
  // The second answer came from the remembered 404, without a request.
  EXPECT_EQ(hits, 1);

  // A server that was down is asked again once it is up. A bound socket
  // that does not listen refuses connections; the server then takes its port.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // The port in sa is still zero, so the system chooses one, and getsockname then reads back
  // which.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  int downPort = ntohs(sa.sin_port);
  std::string url = "http://127.0.0.1:" + std::to_string(downPort) + "/x.png";
  EXPECT_EQ(Text(Fetch(url), "error"), "fetch_failed");
  ::close(fd);
  httplib::Server other;
  other.Get("/x.png", [](const httplib::Request&, httplib::Response& res) { res.set_content(kPNG, "image/png"); });
  ASSERT_TRUE(other.bind_to_port("127.0.0.1", downPort));
  std::thread t([&] { other.listen_after_bind(); });
  while (!other.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This is the address that failed above, so success shows that the earlier failure was not
  // cached.
  EXPECT_TRUE(Flag(Fetch(url), "ok"));
  other.stop();
  t.join();
}

TEST_F(LogoTest, ContentIsSniffedAndCutAt2MiB) {
  // The header names no image type here, so image/png can only have come from the first bytes.
  json::Value r = Fetch(URL("/octet"));
  EXPECT_EQ(Text(r, "data_url"), "data:image/png;base64," + base64::Encode(kPNG));

  r = Fetch(URL("/huge"));
  ASSERT_TRUE(Flag(r, "ok"));
  // The route sends 1000 bytes more than the limit and exactly kMaxLogoBytes of them remain. The
  // type comes from the header, as a run of G matches no signature.
  EXPECT_EQ(Text(r, "data_url"), "data:image/gif;base64," + base64::Encode(std::string(kMaxLogoBytes, 'G')));

  // Most signatures are paired with a near miss: two of JPEG's three bytes, seven of PNG's eight,
  // and a RIFF container that holds WAVE where WEBP is expected at offset 8.
  struct Case {
    std::string bytes, type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0", "image/jpeg"}, {"\xFF\xD8", ""},
      {kPNG.substr(0, 8), "image/png"},   {kPNG.substr(0, 7), ""},
      {"RIFF\1\2\3\4WEBPVP8", "image/webp"}, {"RIFF\1\2\3\4WAVE", ""},
      {"GIF87a", "image/gif"},            {"GIF89a!", "image/gif"},
      {"BM", "image/bmp"},                {"<svg/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffImageContentType(c.bytes), c.type) << c.bytes;
}

// One leftover byte gives two padding signs, two leftover bytes give one. FB FF splits into the
// six-bit values 62, 63 and 60, which covers both signs outside letters and digits.
TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64::Encode(""), "");
  EXPECT_EQ(base64::Encode("f"), "Zg==");
  EXPECT_EQ(base64::Encode("fo"), "Zm8=");
  EXPECT_EQ(base64::Encode("foo"), "Zm9v");
  EXPECT_EQ(base64::Encode("\xFB\xFF"), "+/8=");
}

}  // namespace
}  // namespace vv::app::testing
