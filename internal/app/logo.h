#pragma once
// Downloading the venue's logo for the interface, which shows it as a
// "data:" URL (the page itself may not load outside addresses).
#include <chrono>
#include <string>
#include <string_view>

namespace vv::app {

inline constexpr size_t kMaxLogoBytes = 2 * 1024 * 1024;

// "image/jpeg", "image/png", "image/webp", "image/gif", "image/bmp" from
// the first bytes; "" when none matches.
std::string sniffImageContentType(std::string_view data);


struct LogoDownload {
  bool transportFailed = false;  // no answer at all (or the URL was refused)
  int status = 0;
  std::string contentType;  // the answer's header, as sent
  std::string body;         // at most kMaxLogoBytes
  bool bodyFailed = false;  // the body could not be read completely
};

// One GET of url, redirects followed (at most 10, http and https only),
// within limit for the whole exchange.
LogoDownload downloadLogo(const std::string& url, const std::string& userAgent, std::chrono::milliseconds limit);

}  // namespace vv::app
