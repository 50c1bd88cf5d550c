// The desktop secret service through libsecret's secret-tool. Built
// everywhere so that its command lines are tested on every system.
#include <string>

#include "base/text.h"
#include "config/keychain_tool.h"
#include "config/secret.h"

namespace vv::config {
namespace {
constexpr const char* kLabel = "Vedadu Vevad device token";
}

Result<> SecretToolKeychain::Store(const std::string& token) const {
  // secret-tool reads the secret from standard input when that is not a
  // terminal, so the token never shows in process listings.
  auto run = detail::runTool({program_, "store", std::string("--label=") + kLabel, "service", kKeychainService,
                              "account", kKeychainAccount},
                             token, true);
  if (!run.ok) return Fail(detail::storeError(run, token));
  return {};
}

Result<std::string> SecretToolKeychain::Read() const {
  auto run = detail::runTool({program_, "lookup", "service", kKeychainService, "account", kKeychainAccount},
                             std::nullopt, false);
  if (!run.ok) return Fail(ErrTokenNotFound());
  return std::string(text::TrimSpace(run.out));
}

void SecretToolKeychain::Delete() const {
  detail::runTool({program_, "clear", "service", kKeychainService, "account", kKeychainAccount}, std::nullopt, false);
}

}  // namespace vv::config
