// macOS login keychain through /usr/bin/security. Built everywhere so that
// its command lines are tested on every system.
#include <string>

#include "base/text.h"
#include "config/keychain_tool.h"
#include "config/secret.h"

namespace vv::config {

Result<> SecurityKeychain::Store(const std::string& token) const {
  // Interactive mode reads the command from standard input, keeping the
  // token out of process listings. Only validated tokens get here, and they
  // hold no spaces or quotes.
  std::string line = std::string("add-generic-password -U -s ") + kKeychainService + " -a " + kKeychainAccount +
                     " -w " + token + "\n";
  auto run = detail::runTool({program_, "-i"}, std::move(line), true);
  if (!run.ok) return Fail(detail::storeError(run, token));
  return {};
}

Result<std::string> SecurityKeychain::Read() const {
  auto run = detail::runTool({program_, "find-generic-password", "-s", kKeychainService, "-a", kKeychainAccount, "-w"},
                             std::nullopt, false);
  if (!run.ok) return Fail(ErrTokenNotFound());
  return std::string(text::TrimSpace(run.out));
}

void SecurityKeychain::Delete() const {
  detail::runTool({program_, "delete-generic-password", "-s", kKeychainService, "-a", kKeychainAccount},
                  std::nullopt, false);
}

}  // namespace vv::config
