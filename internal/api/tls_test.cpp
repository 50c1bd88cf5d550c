// The client's TLS against a real HTTPS server with a certificate made here.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <atomic>

#include "api/client.h"
#include "api/test_server.h"
#include "api/test_tls.h"

namespace vv::api {
namespace {

using testing::SelfSignedCertificate;
using testing::TestServer;

// An HTTPS test server that remembers the TLS version of the last request.
struct HTTPSServer {
  explicit HTTPSServer(const SelfSignedCertificate& cert, bool onlyTLS11 = false)
      : server(std::make_unique<httplib::SSLServer>([&cert, onlyTLS11](SSL_CTX& ctx) {
          if (onlyTLS11) {
            // Old protocol versions need the lowest security level.
            SSL_CTX_set_security_level(&ctx, 0);
            SSL_CTX_set_cipher_list(&ctx, "DEFAULT:@SECLEVEL=0");
            SSL_CTX_set_min_proto_version(&ctx, TLS1_VERSION);
            // The range ends at 1.1, so a client that insists on 1.2 shares no version with this
            // server and the handshake fails.
            SSL_CTX_set_max_proto_version(&ctx, TLS1_1_VERSION);
          }
          return cert.Install(ctx);
        })) {
    // Installed in the constructor body, when version is already initialised, because the handler
    // writes to it. It captures this, so the object must stay where it was built.
    server.OnRequest([this](const httplib::Request& req, httplib::Response& res) {
      version = SSL_version(req.ssl);
      res.set_content(R"({"name":"secure"})", "application/json");
    });
  }
  TestServer server;
  // Written on a server thread and read by the test, hence atomic; 0 until a request has been
  // handled.
  std::atomic<int> version = 0;
};

struct Target {
  std::string Name;
  static auto jsonFields() { return std::tuple{json::F("name", &Target::Name)}; }
};

TEST(TLSTest, VerifiesTheServerCertificate) {
  SelfSignedCertificate cert;
  HTTPSServer https(cert);
  auto ctx = Context::Background();

  auto untrusting = New(https.server.URL("https"), "tok", "ua");
  auto r = untrusting.Do(ctx, "GET", "/x");
  ASSERT_TRUE(r.error) << "a certificate nobody vouches for must be refused";
  // The handshake fails before any HTTP is exchanged, so there is no status and the server records
  // no request.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(https.server.Requests().empty());

  Target out;
  auto trusting = New(https.server.URL("https"), "tok", "ua", ClientOptions{.caFile = cert.CertFile()});
  r = trusting.Do(ctx, "GET", "/x", std::nullopt, DecodeTo(out));
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(out.Name, "secure");
  EXPECT_GE(https.version.load(), TLS1_2_VERSION);
}

TEST(TLSTest, RefusesServersBelowTLS12) {
  SelfSignedCertificate cert;
  HTTPSServer old(cert, /*onlyTLS11=*/true);
  const std::string url = old.server.URL("https") + "/x";

  // First make sure that this machine's TLS library can speak 1.1 at all;
  // otherwise a refusal would prove nothing.
  CURL* probe = curl_easy_init();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(probe, CURLOPT_URL, url.c_str());
  curl_easy_setopt(probe, CURLOPT_CAINFO, cert.CertFile().c_str());
  // One long carries both bounds: the minimum in the low bits, the maximum in the high ones. The
  // probe thus offers nothing above TLS 1.1.
  curl_easy_setopt(probe, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1));
  curl_easy_setopt(probe, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  curl_easy_setopt(probe, CURLOPT_ERRORBUFFER, errorBuffer);
  // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning the full size tells libcurl that the data was taken; without a callback it would go
  // to stdout.
  curl_easy_setopt(probe, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  CURLcode probed = curl_easy_perform(probe);
  curl_easy_cleanup(probe);
  if (probed != CURLE_OK) GTEST_SKIP() << "the local OpenSSL cannot offer TLS 1.1: " << errorBuffer;
  ASSERT_EQ(old.version.load(), TLS1_1_VERSION);

  // The certificate is trusted here, so that an unknown issuer cannot be what makes the request
  // fail.
  auto client = New(old.server.URL("https"), "tok", "ua", ClientOptions{.caFile = cert.CertFile()});
  auto r = client.Do(Context::Background(), "GET", "/x");
  ASSERT_TRUE(r.error) << "TLS 1.1 was accepted";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(old.server.Requests().size(), 1u) << "only the probe got through";
}

}  // namespace
}  // namespace vv::api
