#pragma once
// The device token: kept in the system's secret store (reached through its
// command-line tool), with a private file in the application directory as
// the fallback. Every token going in or out must pass ValidToken, so a
// damaged or foreign value is never used. The token itself never appears in
// an error text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vv::config {

// "device token not found"
const Error& ErrTokenNotFound();

// The service's four-character prefix, then 32 to 120 ASCII letters or
// digits, nothing before or after. Nothing is trimmed.
bool ValidToken(std::string_view token);

// Where the keychain item lives.
inline constexpr const char* kKeychainService = "io.corvathis.zozaredure";
inline constexpr const char* kKeychainAccount = "device-token";

// A secret store behind a command-line tool. Implementations take the
// program so that tests can run them against stand-in tools.
class Keychain {
 public:
  virtual ~Keychain() = default;
  // Runs the store command. Errors read "keychain: <tool error> <output>".
  virtual Result<> Store(const std::string& token) const = 0;
  // Runs the read command: its output trimmed, or ErrTokenNotFound.
  virtual Result<std::string> Read() const = 0;
  // Runs the delete command; the outcome does not matter.
  virtual void Delete() const = 0;
};

// macOS: the login keychain through /usr/bin/security. The token travels on
// standard input ("-i" mode), never in the argument list.
class SecurityKeychain : public Keychain {
 public:
  explicit SecurityKeychain(std::string program = "/usr/bin/security") : program_(std::move(program)) {}
  Result<> Store(const std::string& token) const override;
  Result<std::string> Read() const override;
  void Delete() const override;

 private:
  std::string program_;
};

// Linux: the desktop's secret service through libsecret's secret-tool. The
// token travels on standard input, never in the argument list.
class SecretToolKeychain : public Keychain {
 public:
  explicit SecretToolKeychain(std::string program = "secret-tool") : program_(std::move(program)) {}
  Result<> Store(const std::string& token) const override;
  Result<std::string> Read() const override;
  void Delete() const override;

 private:
  std::string program_;
};

// The store of this operating system.
const Keychain& SystemKeychain();

// Stores a valid token: in the keychain (verified by reading it back), else
// in the token file, after removing any older keychain item that would be
// read first. "invalid token format" when the token fails ValidToken; "no
// private folder for the device token: ..." when the keychain fails and
// the application directory cannot be found.
Result<> SaveToken(std::string_view token);
Result<> SaveToken(std::string_view token, const Keychain& keychain);

// The keychain's token if valid, else the token file's; ErrTokenNotFound
// when neither holds a valid token.
Result<std::string> LoadToken();
Result<std::string> LoadToken(const Keychain& keychain);

// Removes the token from both stores, reporting nothing.
void DeleteToken();
void DeleteToken(const Keychain& keychain);

// Whether the token file holds a valid token; reads only the file.
bool TokenFileValid();

// How often this process has stored or deleted the token, so that an answer
// kept about the token can tell that it is out of date.
uint64_t TokenChanges();

// The fallback file: "token" in the application directory. Without that
// directory there is no file: a shared folder such as $TMPDIR is no place
// for a token, under a name that another account could take first.
Result<std::string> tokenFile();

}  // namespace vv::config
