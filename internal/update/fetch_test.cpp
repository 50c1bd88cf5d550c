/*
 * Drives Fetch against local test servers whose handlers answer with redirects, then checks both
 * the result and the requests each server recorded. The recorded requests matter because a
 * credential sent to the wrong place would not show in the returned body. TLS, relative addresses,
 * the hop limit and a foreign scheme are each provoked by what a handler puts in its Location
 * header.
 */
#include "update/fetch.h"

#include <gtest/gtest.h>

#include "api/test_server.h"
#include "api/test_tls.h"

namespace vv::update {
namespace {

using api::testing::SelfSignedCertificate;
using api::testing::TestServer;

api::Transport transport(const std::string& caFile = "") {
  api::TransportOptions o;
  o.caFile = caFile;
  return api::Transport(o);
}

void redirectTo(httplib::Response& res, const std::string& location, int status = 302) {
  res.status = status;
  res.set_header("Location", location);
}

TEST(Fetch, FollowsRedirectsAndKeepsCredentialsWithTheirHost) {
  TestServer other;
  other.Answer(200, "final body", "text/plain");
  TestServer first;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.Port()) + "/final";
  first.OnRequest([&](const httplib::Request& req, httplib::Response& res) {
    // Resolved against /dir/start, next?x=1 replaces the last segment, so the second request asks
    // for /dir/next?x=1. That path fails this test and gets the absolute 301 to the other server.
    if (req.path == "/dir/start") return redirectTo(res, "next?x=1");  // relative
    redirectTo(res, elsewhere, 301);
  });

  auto got = Fetch(Context::Background(), transport(), {first.URL() + "/dir/start", {"Authorization: Bearer s"}, {}});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "final body");
  EXPECT_EQ(got->url, elsewhere);

  auto seen = first.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/dir/next?x=1");
  EXPECT_EQ(seen[1].Header("Authorization"), "Bearer s") << "same host keeps the header";
  EXPECT_FALSE(other.Last().HasHeader("Authorization")) << "another host must not get it";
}

TEST(Fetch, DropsCredentialsFromHttpsToHttp) {
  TestServer plain;
  plain.Answer(200, "{}");
  SelfSignedCertificate cert;
  TestServer secure(std::make_unique<httplib::SSLServer>([&cert](SSL_CTX& ctx) { return cert.Install(ctx); }));
  secure.OnRequest([&](const httplib::Request&, httplib::Response& res) { redirectTo(res, plain.URL() + "/m"); });

  auto got = Fetch(Context::Background(), transport(cert.CertFile()),
                   {secure.URL("https") + "/m", {"Authorization: Bearer s"}, {}});
  ASSERT_TRUE(got) << got.error().Message();
  // Shows that the header was really sent on the first hop, so its absence on the plain server
  // means it was dropped on the way.
  EXPECT_EQ(secure.Last().Header("Authorization"), "Bearer s");
  EXPECT_FALSE(plain.Last().HasHeader("Authorization"));
}

TEST(Fetch, StopsAfterTenRedirects) {
  TestServer server;
  // The path is a countdown: /10 leads to /9 and so on down to /0, which answers, so /n costs
  // exactly n redirects.
  server.OnRequest([](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.path.substr(1));
    if (n == 0) return res.set_content("done", "text/plain");
    redirectTo(res, "/" + std::to_string(n - 1), 307);
  });
  auto ten = Fetch(Context::Background(), transport(), {server.URL() + "/10", {}, {}});
  ASSERT_TRUE(ten) << ten.error().Message();
  EXPECT_EQ(ten->body, "done");

  // One hop more than the limit: the countdown would need an eleventh redirect to reach /0.
  auto eleven = Fetch(Context::Background(), transport(), {server.URL() + "/11", {}, {}});
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().Message().find("stopped after 10 redirects"), std::string::npos)
      << eleven.error().Message();

  // Replaces the countdown handler, whose std::stoi would throw on the empty text left of "/".
  server.OnRequest([](const httplib::Request&, httplib::Response& res) { redirectTo(res, "ftp://127.0.0.1/x"); });
  auto ftp = Fetch(Context::Background(), transport(), {server.URL() + "/", {}, {}});
  ASSERT_FALSE(ftp);
  EXPECT_NE(ftp.error().Message().find("unsupported protocol scheme \"ftp\""), std::string::npos);
}

}  // namespace
}  // namespace vv::update
