/*
 * Turns the address of a venue's logo into a data: URL. FetchVenueLogo trims and checks the
 * address, looks in logoCache_, downloads through libcurl, then takes the image type from the
 * answer's header or, failing that, from the first bytes. The cache is guarded by logoMu_ and
 * keeps an empty string for an address that answered 404; other failures are not stored. The lock
 * is not held during the download, so two simultaneous requests for one new address may both fetch
 * it.
 */
#include "base/base64.h"
#include "app/logo.h"

#include <curl/curl.h>

#include <mutex>

#include "app/app.h"
#include "base/text.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;
constexpr auto kLogoLimit = 10s;
constexpr const char* kAccept = "image/avif,image/webp,image/apng,image/*,*/*;q=0.8";

struct Sink {
  std::string body;
  bool cut = false;  // the body reached the limit; the rest was refused
};

// Returning fewer bytes than were offered makes curl stop with CURLE_WRITE_ERROR. With 100 bytes
// of room and 300 arriving, 100 are kept, cut is set and 0 is returned. A body of exactly
// kMaxLogoBytes still fits and is not marked as cut. Since body never grows past the limit, the
// subtraction for room cannot wrap.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = kMaxLogoBytes - sink->body.size();
  if (len > room) {
    sink->body.append(data, room);
    sink->cut = true;
    return 0;  // ends the transfer: everything past the limit is unwanted
  }
  sink->body.append(data, len);
  return len;
}

// "scheme://host..." with an http or https scheme and a host.
bool acceptableURL(const std::string& url) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  // Both start as null and curl_free accepts null, so the cleanup below is the same whether or not
  // parsing succeeded.
  char* scheme = nullptr;
  char* host = nullptr;
  if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
               curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) {
    std::string s = text::ToLowerASCII(scheme);
    ok = (s == "http" || s == "https") && host && *host;
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

std::string sniffImageContentType(std::string_view d) {
  // The length is tested before substr, which would throw if the offset lay past the end of short
  // data.
  auto starts = [&](std::string_view magic, size_t at = 0) { return d.size() >= at + magic.size() && d.substr(at, magic.size()) == magic; };
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (d.size() >= 12 && starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("BM")) return "image/bmp";
  return "";
}

LogoDownload downloadLogo(const std::string& url, const std::string& userAgent, std::chrono::milliseconds limit) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  LogoDownload d;
  CURL* easy = curl_easy_init();
  if (!easy) {
    d.transportFailed = true;
    return d;
  }
  Sink sink;
  curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + kAccept).c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  char* type = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
  d.status = static_cast<int>(status);
  // The string belongs to the curl handle, so it is copied before curl_easy_cleanup.
  if (type) d.contentType = type;
  d.body = std::move(sink.body);
  // Reaching the size limit also appears as a write error. The flag in sink tells it apart, and
  // the truncated body then counts as a successful download.
  bool cutOnPurpose = rc == CURLE_WRITE_ERROR && sink.cut;
  if (rc != CURLE_OK && !cutOnPurpose) {
    // A failure after a successful answer head lost the body; any other
    // (no answer, a refused or endless redirect) lost the exchange.
    if (d.status >= 200 && d.status <= 299) d.bodyFailed = true;
    else d.transportFailed = true;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return d;
}

LogoResult App::FetchVenueLogo(const std::string& rawURL) {
  std::string url(text::TrimSpace(rawURL));
  if (!acceptableURL(url)) return {.Error = "bad_url"};
  {
    std::lock_guard lk(logoMu_);
    if (auto hit = logoCache_.find(url); hit != logoCache_.end()) {
      if (hit->second.empty()) return {.Error = "unavailable"};
      return {.OK = true, .DataURL = hit->second};
    }
  }
  LogoDownload d = downloadLogo(url, "VedaduVevad/" + opts_.version + " (logo)", kLogoLimit);
  if (d.transportFailed) return {.Error = "fetch_failed"};
  if (d.status < 200 || d.status > 299) {
    if (d.status == 404) {
      std::lock_guard lk(logoMu_);
      logoCache_[url] = "";
    }
    return {.Error = "http_" + std::to_string(d.status)};
  }
  if (d.bodyFailed || d.body.empty()) return {.Error = "empty"};
  // Drops the header's parameters: "image/png; charset=binary" becomes "image/png". Without a
  // semicolon find gives npos and substr keeps the whole value.
  std::string type = text::ToLowerASCII(text::TrimSpace(std::string_view(d.contentType).substr(0, d.contentType.find(';'))));
  if (!type.starts_with("image/")) type = sniffImageContentType(d.body);
  if (!type.starts_with("image/")) return {.Error = "not_image"};
  std::string dataURL = "data:" + type + ";base64," + base64::Encode(d.body);
  {
    std::lock_guard lk(logoMu_);
    logoCache_[url] = dataURL;
  }
  return {.OK = true, .DataURL = dataURL};
}

}  // namespace vv::app
