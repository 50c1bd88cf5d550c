#include "sandbox/secrets.h"

#include <openssl/evp.h>

#include <random>

#include "base/build_settings.h"

namespace vv::sandbox {
namespace {

std::string randomText(std::string_view alphabet, int length) {
  // random_device reads the kernel's random source on Linux; uniform_int
  // keeps every character equally likely.
  thread_local std::random_device rd;
  // Both bounds are inclusive, hence the minus one: 62 characters give indexes 0 to 61. The
  // alphabet must not be empty, or the subtraction wraps around.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (int i = 0; i < length; ++i) out += alphabet[pick(rd)];
  return out;
}

}  // namespace

std::string NewDeviceToken() {
  return std::string(build::kTokenPrefix) +
         randomText("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 40);
}

// The form the agent's pairing field gives what is typed: four characters,
// a hyphen, four characters. Letters and digits that look alike are left out.
std::string NewPairingCode() {
  constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  return randomText(alphabet, 4) + "-" + randomText(alphabet, 4);
}

std::string TokenDigest(std::string_view token) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(token.data(), token.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: byte 0xA7 becomes "a7", and the 32 digest bytes become 64 characters.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string TokenHint(std::string_view token) {
  const size_t prefix = std::string_view(build::kTokenPrefix).size() + 2;
  // With a four-character prefix, a token of 10 or fewer would be shown whole by 6 leading and 4
  // trailing characters, so only the ellipsis is returned.
  if (token.size() <= prefix + 4) return "…";
  return std::string(token.substr(0, prefix)) + "…" + std::string(token.substr(token.size() - 4));
}

}  // namespace vv::sandbox
