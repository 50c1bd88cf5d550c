/*
 * Pins the whole policy string for a page with inline scripts and for one without, so a change in
 * a directive, its order or its spacing fails here.
 */
#include "webui/embed/content_policy.h"

#include <gtest/gtest.h>

namespace vv::webui {
namespace {

// SHA-256 of "" and of "abc", in base64.
constexpr const char* kEmpty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
constexpr const char* kABC = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";

TEST(ContentPolicy, AllowsTheOwnFilesAndEachInlineScriptByItsHashAlone) {
  // Two of the four candidates earn a hash: runtime.js has a src and "scripts" is another element,
  // while the empty module script still counts.
  const std::string page =
      "<!doctype html><html><head><script src=\"runtime.js\"></script><script>abc</script>"
      "<scripts>no</scripts><script type=\"module\"></script><style>p{}</style></head><body></body></html>";
  EXPECT_EQ(ContentSecurityPolicy(page),
            std::string("script-src 'self' ") + kABC + " " + kEmpty +
                "; connect-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
  EXPECT_EQ(ContentSecurityPolicy("<p>no scripts</p>"),
            "script-src 'self'; connect-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'self'; "
            "frame-ancestors 'none'");
}

}  // namespace
}  // namespace vv::webui
