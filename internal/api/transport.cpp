#include "api/transport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/socket.h>

#include <array>
#include <mutex>
#include <vector>

#include "base/text.h"

namespace vv::api {

using Clock = std::chrono::steady_clock;

// The connection cache of one transport, shared by its requests and by
// nobody else. libcurl calls the lock functions from whichever thread runs a
// request.
struct Transport::Pool {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Pool*>(self)->locks[data].unlock();
  }

  Pool() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() { curl_share_cleanup(share); }
};

namespace {

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long seconds(milliseconds d) { return std::max<long>(1, (d.count() + 999) / 1000); }

bool isLoopbackURL(const std::string& url) {
  CURLU* u = curl_url();
  bool loopback = false;
  char* host = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string_view h(host);
    loopback = h == "localhost" || h == "[::1]" || h == "::1" || h.starts_with("127.");
  }
  curl_free(host);
  curl_url_cleanup(u);
  return loopback;
}

// The state of one request while libcurl runs it.
struct Transfer {
  const Context& ctx;
  const HTTPRequest& request;
  const TransportOptions& options;
  CURL* easy = nullptr;
  Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> sentAt;       // the request started to go out
  std::optional<Clock::time_point> connectedAt;  // seen connected (new connections only)
  std::optional<Clock::time_point> movedAt;      // headers or the last body bytes arrived
  std::vector<curl_socket_t> sockets;            // opened for this request
  bool headersDone = false;
  bool truncated = false;
  bool sinkRefused = false;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<Error> stopReason;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Error transportError(std::string_view what) const {
    return Error::New(fmt::format("{} \"{}\": {}", request.method, request.url, what));
  }

  // Why the request must stop now, if it must: the caller's context ended,
  // or one phase of the exchange took longer than its limit.
  std::optional<Error> limitReached() {
    if (auto err = ctx.Err()) return err;
    const Timeouts& t = options.timeouts;
    auto now = Clock::now();
    if (sentAt) {
      if (!headersDone && now - *sentAt > t.responseHeaders)
        return transportError("timeout awaiting response headers");
      if (headersDone && t.stall.count() > 0 && movedAt && now - *movedAt > t.stall)
        return transportError(fmt::format("no data received for {} s", t.stall.count() / 1000.0));
      return std::nullopt;
    }
    if (!connectedAt && anySocketConnected()) connectedAt = now;
    if (!connectedAt) {
      if (now - start > t.connect) return transportError("connect timeout");
    } else if (request.url.starts_with("https:")) {
      // Connected but not yet sending: the TLS handshake is under way.
      if (now - *connectedAt > t.tlsHandshake) return transportError("TLS handshake timeout");
    }
    return std::nullopt;
  }

  // libcurl reports the connect time only once TLS is done too, so the TCP
  // connect is seen on the sockets themselves.
  bool anySocketConnected() const {
    for (curl_socket_t fd : sockets) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0) return true;
    }
    return false;
  }

  bool checkLimits() {
    if (!stopReason) stopReason = limitReached();
    return stopReason.has_value();
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t n = size * count;
    t->movedAt = Clock::now();
    if (t->request.onBody) {
      long status = 0;
      curl_off_t length = -1;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      if (t->request.onBody({static_cast<int>(status), length, std::string_view(data, n)})) return n;
      t->sinkRefused = true;
      return 0;
    }
    size_t room = t->options.maxBody - t->body.size();
    t->body.append(data, std::min(n, room));
    if (n <= room) return n;
    // The rest of an oversized answer is not wanted: end the transfer here.
    t->truncated = true;
    return 0;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      t->headersDone = false;
      t->headers.clear();
    } else if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 200) {  // not an interim 1xx answer
        t->headersDone = true;
        t->movedAt = Clock::now();
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      auto value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.remove_suffix(1);
      t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
  }

  static int onSocket(void* self, curl_socket_t fd, curlsocktype) {
    static_cast<Transfer*>(self)->sockets.push_back(fd);
    return CURL_SOCKOPT_OK;
  }

  static int onSend(void* self, char*, char*, int, int) {
    static_cast<Transfer*>(self)->sentAt = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(self)->checkLimits() ? 1 : 0;
  }
};

curl_slist* buildHeaders(const HTTPRequest& request) {
  curl_slist* list = nullptr;
  for (const auto& h : request.headers) list = curl_slist_append(list, h.c_str());
  // libcurl would otherwise add a form Content-Type to a body-less POST and
  // an Expect header to large bodies.
  if (!request.body) list = curl_slist_append(list, "Content-Type:");
  list = curl_slist_append(list, "Expect:");
  return list;
}

bool sendsBody(const HTTPRequest& r) {
  return r.body || r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
}

void configure(CURL* easy, CURLSH* share, Transfer& t, curl_slist* headers) {
  const HTTPRequest& r = t.request;
  const TransportOptions& o = t.options;
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (sendsBody(r)) {
    // A body-less POST still says "Content-Length: 0", as servers expect.
    const char* body = r.body ? r.body->c_str() : "";
    curl_off_t size = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body);
  }
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);

  // Proxies come from the environment (libcurl's default); loopback
  // addresses are always reached directly.
  if (isLoopbackURL(r.url)) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(o.timeouts.request.count()));
  // The separate connect and handshake limits are watched by Transfer; this
  // is libcurl's own bound on both together.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>((o.timeouts.connect + o.timeouts.tlsHandshake).count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, seconds(o.timeouts.keepAlive));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, seconds(o.timeouts.keepAlive));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, seconds(o.timeouts.idleConnection));
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, o.maxIdleConnections);

  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!o.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, o.caFile.c_str());

  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::onSocket);
  curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onSend);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
}

// Drives the transfer until it ends or must stop. The context wakes the
// wait at once when it ends, so cancellation does not wait for the next
// progress tick.
CURLcode run(CURLM* multi, Transfer& t) {
  auto wake = t.ctx.OnDone([multi] { curl_multi_wakeup(multi); });
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (t.checkLimits()) return CURLE_ABORTED_BY_CALLBACK;
    // A short wait bound so that the phase limits are looked at often.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  return CURLE_FAILED_INIT;
}

}  // namespace

Transport::Transport(TransportOptions options) : options_(std::move(options)) {
  globalInit();
  pool_ = std::make_unique<Pool>();
}

Transport::~Transport() = default;

HTTPResponse Transport::Send(const Context& ctx, const HTTPRequest& request) const {
  HTTPResponse response;
  if (auto err = ctx.Err()) {
    response.error = err;
    return response;
  }
  Transfer t{ctx, request, options_};
  t.easy = curl_easy_init();
  curl_slist* headers = buildHeaders(request);
  configure(t.easy, pool_->share, t, headers);

  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options_.maxIdleConnections);
  curl_multi_add_handle(multi, t.easy);
  CURLcode code = run(multi, t);
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi, t.easy);
  curl_multi_cleanup(multi);
  curl_easy_cleanup(t.easy);
  curl_slist_free_all(headers);

  if (t.headersDone) response.status = static_cast<int>(status);
  if (t.stopReason) {
    response.error = t.stopReason;
  } else if (t.sinkRefused) {
    response.error = t.transportError("body not accepted");
  } else if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.truncated)) {
    response.error = t.transportError(t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code));
  }
  response.body = std::move(t.body);
  response.headers = std::move(t.headers);
  return response;
}

std::string HTTPResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (text::EqualFoldASCII(key, name)) return value;
  return "";
}

}  // namespace vv::api
