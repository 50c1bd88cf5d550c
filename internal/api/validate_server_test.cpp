#include "api/validate_server.h"

#include <gtest/gtest.h>

namespace vv::api {
namespace {

TEST(ValidateServerTest, AcceptsAndNormalises) {
  struct Case {
    std::string input, want;
  } cases[] = {
      {"https://pos.example.com", "https://pos.example.com"},
      {"  https://pos.example.com/// \n", "https://pos.example.com"},
      {"https://pos.example.com:8443/", "https://pos.example.com:8443"},
      {"HTTPS://Pos.Example.com", "https://Pos.Example.com"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://[::1]", "http://[::1]"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
  };
  for (const auto& c : cases) {
    auto got = ValidateServer(c.input);
    ASSERT_TRUE(got.has_value()) << c.input << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ValidateServerTest, RefusesWithTheReason) {
  const std::string invalid = "invalid server URL";
  const std::string justHost = "server URL must be just https://host";
  const std::string httpsOnly = "only https:// servers are allowed";
  struct Case {
    std::string input, want;
  } cases[] = {
      {"", invalid},
      {"pos.example.com", invalid},
      {"pos.example.com:8443", invalid},
      {"https://", invalid},
      {"https:pos.example.com", invalid},
      {"://pos.example.com", invalid},
      {"https://pos example.com", invalid},
      {"https://pos.example.com:port", invalid},
      {"https://[::1", invalid},
      {"https://pos.example.com\x01", invalid},
      {"https://pos.example.com/api", justHost},
      {"https://pos.example.com/api/", justHost},
      {"https://user:secret@pos.example.com", justHost},
      {"https://pos.example.com?x=1", justHost},
      {"https://pos.example.com/#top", justHost},
      {"http://pos.example.com", httpsOnly},
      {"http://localhost.example.com", httpsOnly},
      {"http://127.0.0.2", httpsOnly},
      {"http://[::2]:8080", httpsOnly},
      {"ftp://pos.example.com", httpsOnly},
      {"wss://localhost", httpsOnly},
  };
  for (const auto& c : cases) {
    auto got = ValidateServer(c.input);
    ASSERT_FALSE(got.has_value()) << c.input << " gave " << *got;
    EXPECT_EQ(got.error().Message(), c.want) << c.input;
  }
}

}  // namespace
}  // namespace vv::api
