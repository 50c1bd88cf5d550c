// The token store: keychain first, private file second.
#include "config/secret.h"

#include <unistd.h>

#include <atomic>

#include "base/build_settings.h"
#include "base/fs.h"
#include "base/text.h"
#include "config/config.h"

namespace vv::config {
namespace {

std::atomic<uint64_t> tokenChanges{0};

bool isASCIIAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Store, then read back: a store that cannot give the same token back is no
// store at all, and the file takes over.
Result<> platformSave(const Keychain& keychain, const std::string& token) {
  if (auto r = keychain.Store(token); !r) return r;
  auto back = keychain.Read();
  if (!back || *back != token) return Fail("keychain: verify failed");
  return {};
}

}  // namespace

const Error& ErrTokenNotFound() {
  static const Error e = Error::Sentinel("device token not found");
  return e;
}

bool ValidToken(std::string_view token) {
  std::string_view prefix = build::kTokenPrefix;
  if (!token.starts_with(prefix)) return false;
  std::string_view body = token.substr(prefix.size());
  if (body.size() < 32 || body.size() > 120) return false;
  for (char c : body)
    if (!isASCIIAlnum(c)) return false;
  return true;
}

const Keychain& SystemKeychain() {
#ifdef __APPLE__
  static const SecurityKeychain keychain;
#else
  static const SecretToolKeychain keychain;
#endif
  return keychain;
}

Result<std::string> tokenFile() {
  auto dir = Dir();
  if (!dir) return Fail(Error::Wrap(dir.error(), "no private folder for the device token"));
  return *dir + "/token";
}

Result<> SaveToken(std::string_view token) { return SaveToken(token, SystemKeychain()); }

Result<> SaveToken(std::string_view token, const Keychain& keychain) {
  if (!ValidToken(token)) return Fail("invalid token format");
  ++tokenChanges;
  std::string t(token);
  if (!platformSave(keychain, t)) {
    // The keychain is read first, so an item left by an earlier pairing
    // would shadow the new file copy; take it out if the tool lets us.
    keychain.Delete();
    auto file = tokenFile();
    if (!file) return Fail(file.error());
    return writeFileAtomic(*file, t);
  }
  // The keychain holds it now; a stale file copy must not outlive it.
  if (auto file = tokenFile()) ::unlink(file->c_str());
  return {};
}

Result<std::string> LoadToken() { return LoadToken(SystemKeychain()); }

namespace {
std::optional<std::string> readTokenFile() {
  auto file = tokenFile();
  if (!file) return std::nullopt;
  auto bytes = fs::ReadFile(*file);
  if (!bytes) return std::nullopt;
  std::string t(text::TrimSpace(*bytes));
  if (!ValidToken(t)) return std::nullopt;
  return t;
}
}  // namespace

Result<std::string> LoadToken(const Keychain& keychain) {
  if (auto t = keychain.Read(); t && ValidToken(*t)) return *t;
  if (auto t = readTokenFile()) return *t;
  return Fail(ErrTokenNotFound());
}

bool TokenFileValid() { return readTokenFile().has_value(); }

uint64_t TokenChanges() { return tokenChanges; }

void DeleteToken() { DeleteToken(SystemKeychain()); }

void DeleteToken(const Keychain& keychain) {
  ++tokenChanges;
  keychain.Delete();
  if (auto file = tokenFile()) ::unlink(file->c_str());
}

}  // namespace vv::config
