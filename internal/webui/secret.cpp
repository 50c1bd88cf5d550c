#include "webui/secret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/base64.h"
#include "base/fs.h"

namespace vv::webui {

Result<std::string> NewSecret() {
  std::array<uint8_t, 33> bytes{};  // 33 bytes: 44 characters, the last 43 of them kept
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("getrandom: " + fs::ErrnoText(errno));
    got += size_t(n);
  }
  std::string out = base64::EncodeURL(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  out.resize(43);  // 43 x 6 = 258 bits, all of them random
  return out;
}

bool SameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  // volatile keeps the optimiser from ending the loop at the first difference.
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < secret.size(); ++i) diff = diff | uint8_t(given[i] ^ secret[i]);
  return diff == 0;
}

}  // namespace vv::webui
