#include "webui/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/json.h"
#include "base/net.h"
#include "base/text.h"
#include "webui/embed/content_policy.h"
#include "webui/embedded_files.h"
#include "webui/secret.h"

namespace vv::webui {

// The browser's own runtime script (generated from browser/).
const EmbeddedFiles& BrowserFiles();

namespace {

constexpr std::string_view kCallPrefix = "/api/call/";
constexpr const char* kJSON = "application/json; charset=utf-8";
constexpr const char* kAskEveryTime = "no-cache";
constexpr const char* kKeepForever = "max-age=31536000, immutable";
// Above the page's own limit, with room for the connections pushed out
// and not yet cleaned up, so that the page's limit is what a client meets;
// libmicrohttpd stops accepting once it is reached.
constexpr unsigned kLibraryConnectionLimit = 2 * Server::kMaxConnections;
// Room in the kernel's queue for the connections that arrive while the
// page's server is busy pushing out others.
constexpr int kListenBacklog = 1024;
constexpr const char* kLoopbackOnly = "the page is served on loopback addresses only";

std::string errorBody(std::string_view message) {
  std::string out = "{\"error\":";
  json::WriteString(out, message);
  out += "}";
  return out;
}

// A quoted strong validator from the file's bytes (FNV-1a, 64 bits): the
// files are built into the program, so it changes exactly when they do.
std::string entityTag(std::string_view data) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  char tag[48];
  std::snprintf(tag, sizeof tag, "\"%016llx-%zx\"", static_cast<unsigned long long>(h), data.size());
  return tag;
}

// Whether an If-None-Match header names tag ("*", one tag, or a list).
bool matchesTag(std::string_view header, std::string_view tag) {
  if (text::TrimSpace(header) == "*") return true;
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view one = text::TrimSpace(header.substr(0, comma));
    if (one.starts_with("W/")) one.remove_prefix(2);
    if (one == tag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// The page with its base set to folder, so that every file it names is
// asked for there.
std::string withBase(std::string_view page, std::string_view folder) {
  const std::string base = "<base href=\"" + std::string(folder) + "\">";
  size_t at = page.find("<head>");
  at = at == std::string_view::npos ? 0 : at + 6;
  return std::string(page.substr(0, at)) + base + std::string(page.substr(at));
}

// Binds and listens on a socket of our own (not SO_REUSEPORT, so a port in
// use is an error rather than a shared port).
Result<int> listenOn(const ListenAddress& at) {
  const bool v6 = at.host.find(':') != std::string::npos;
  sockaddr_storage addr{};
  socklen_t len = 0;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(at.port));
    if (::inet_pton(AF_INET6, at.host.c_str(), &a->sin6_addr) != 1) return Fail("bad address " + at.host);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(at.port));
    if (::inet_pton(AF_INET, at.host.c_str(), &a->sin_addr) != 1) return Fail("bad address " + at.host);
    len = sizeof *a;
  }
  int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a port in TIME_WAIT is free; a listening one is not
  const std::string where = net::JoinHostPort(at.host, std::to_string(at.port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EADDRINUSE) return Fail(where + " is already in use");
    return Fail("listen tcp " + where + ": " + std::strerror(err));
  }
  if (::listen(fd, kListenBacklog) != 0) {
    int err = errno;
    ::close(fd);
    return Fail("listen tcp " + where + ": " + std::strerror(err));
  }
  return fd;
}

// The port of a listening socket bound to host, or 0 if it is none.
int boundPort(int fd, const std::string& host) {
  int listening = 0;
  socklen_t optlen = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) != 0 || !listening) return 0;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  return host == text ? port : 0;
}

}  // namespace

// One request of one connection, from its head to its answer.
struct Server::Request {
  bool admitted = false;  // head checked; a call's body may be read
  std::string command;    // POST /api/call/NAME
  std::string body;
  bool tooLarge = false;
};

Result<ListenAddress> ParseListenAddress(std::string_view text) {
  auto out = net::ParseLoopbackListenAddress(text, kLoopbackOnly);
  if (out && text::EqualFoldASCII(out->host, "localhost")) out->host = "127.0.0.1";
  return out;
}

Server::Server(const ServerOptions& options, app::CommandTarget& commands, EventHub& events)
    : options_(options), commands_(commands), events_(events) {
  std::string allTags;
  for (const EmbeddedFiles* set : {&InterfaceFiles(), &BrowserFiles()})
    for (const auto& f : set->All()) allTags += tags_.emplace(&f, entityTag(f.data)).first->second;
  releasePrefix_ = "/r/" + entityTag(allTags).substr(1, 16) + "/";
  if (const EmbeddedFile* index = InterfaceFiles().Find("index.html")) {
    indexPage_ = withBase(index->data, releasePrefix_);
    indexFile_ = EmbeddedFile{index->path, index->contentType, indexPage_};
    tags_.emplace(&indexFile_, entityTag(indexPage_));
  }
}

Server::~Server() {
  Stop();
  if (listenFd_ >= 0) ::close(listenFd_);
}

Result<std::unique_ptr<Server>> Server::Start(const ServerOptions& options, app::CommandTarget& commands,
                                              EventHub& events) {
  if (!net::IsLoopbackHost(options.listen.host) || text::EqualFoldASCII(options.listen.host, "localhost"))
    return Fail("refusing to listen on " + options.listen.host + ": " + kLoopbackOnly);
  if (options.secret.empty()) return Fail("the page needs a secret");
  std::unique_ptr<Server> s(new Server(options, commands, events));

  if (options.listenSocket >= 0) {
    s->port_ = boundPort(options.listenSocket, options.listen.host);
    if (s->port_ <= 0) return Fail("the inherited descriptor is not a socket listening on " + options.listen.host);
    s->listenFd_ = options.listenSocket;
  } else {
    auto fd = listenOn(options.listen);
    if (!fd) return Fail(fd.error());
    s->listenFd_ = *fd;
    s->port_ = boundPort(*fd, options.listen.host);
  }

  // A client gone mid-answer must not end the process: where the library
  // cannot keep SIGPIPE from its own writes, nobody in this process wants it.
  if (MHD_is_feature_supported(MHD_FEATURE_AUTOSUPPRESS_SIGPIPE) != MHD_YES) std::signal(SIGPIPE, SIG_IGN);
  s->watchdog_ = std::thread([p = s.get()] { p->watch(); });
  s->daemon_ = MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC, 0, nullptr,
      nullptr, &Server::onRequest, s.get(), MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(s->listenFd_),
      MHD_OPTION_CONNECTION_LIMIT, kLibraryConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      static_cast<size_t>(64 * 1024), MHD_OPTION_NOTIFY_CONNECTION, &Server::onConnection, s.get(),
      MHD_OPTION_NOTIFY_COMPLETED, &Server::onCompleted, s.get(), MHD_OPTION_END);
  if (!s->daemon_) {
    if (options.listenSocket < 0) ::close(s->listenFd_);
    s->listenFd_ = -1;  // a handed-in socket is left to the caller
    return Fail("cannot start serving the page");
  }
  return s;
}

void Server::Stop() {
  events_.Close();
  {
    std::unique_lock lk(mu_);
    if (stopping_) return;
    stopping_ = true;
    wake_.notify_all();
    // Every client goes now, whatever it is doing, except that an answer
    // already on its way (the one to Quit, say) gets a moment to go out.
    const auto grace = Clock::now() + kAnswerGrace;
    for (;;) {
      bool answering = false;
      for (auto& [conn, c] : connections_) {
        if (c.fd >= 0 && c.deadline == Clock::time_point::max() && Clock::now() < grace) {
          answering = true;
        } else if (c.fd >= 0) {
          ::shutdown(c.fd, SHUT_RDWR);
          c.fd = -1;
        }
      }
      if (!answering) break;
      wake_.wait_until(lk, std::min(grace, Clock::now() + std::chrono::milliseconds(20)));
    }
  }
  if (watchdog_.joinable()) watchdog_.join();
  if (daemon_) {
    MHD_quiesce_daemon(daemon_);  // the listening socket is ours to close
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
  }
}

std::string Server::Origin() const {
  return "http://" + net::JoinHostPort(options_.listen.host, std::to_string(port_));
}

std::string Server::PageAddress() const { return Origin() + "/?token=" + options_.secret; }

// ---- connections and their deadlines

void Server::onConnection(void* cls, MHD_Connection* conn, void**, MHD_ConnectionNotificationCode code) {
  auto* s = static_cast<Server*>(cls);
  auto* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info) return;
  const int fd = info->connect_fd;
  std::lock_guard lk(s->mu_);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    s->connections_.erase(conn);
    return;
  }
  size_t open = 0, waiting = 0;
  for (const auto& [other, c] : s->connections_) {
    open += c.fd >= 0;
    waiting += c.fd >= 0 && !c.admitted;
  }
  const bool full = waiting >= kMaxWaiting || open >= kMaxConnections;
  // Stopping, or full of connections that have all shown the secret:
  // closed as soon as it was accepted.
  if (s->stopping_ || (full && !s->pushOutOldestWaiting())) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  s->connections_[conn] = {fd, Clock::now() + kHeadTime, s->arrivals_++, false};
  s->wake_.notify_all();
}

// Shuts down the longest-open connection that has not shown the secret;
// false if there is none. Called with mu_ held.
bool Server::pushOutOldestWaiting() {
  Connection* oldest = nullptr;
  for (auto& [conn, c] : connections_)
    if (c.fd >= 0 && !c.admitted && (!oldest || c.serial < oldest->serial)) oldest = &c;
  if (!oldest) return false;
  ::shutdown(oldest->fd, SHUT_RDWR);
  oldest->fd = -1;
  return true;
}

void Server::onCompleted(void* cls, MHD_Connection* conn, void** state, MHD_RequestTerminationCode) {
  auto* s = static_cast<Server*>(cls);
  delete static_cast<Request*>(*state);
  *state = nullptr;
  // Kept alive for a next request, which must come soon.
  std::lock_guard lk(s->mu_);
  if (auto it = s->connections_.find(conn); it != s->connections_.end()) it->second.deadline = Clock::now() + kHeadTime;
  s->wake_.notify_all();
}

void Server::answering(MHD_Connection* conn) {
  std::lock_guard lk(mu_);
  if (auto it = connections_.find(conn); it != connections_.end()) it->second.deadline = Clock::time_point::max();
}

void Server::admit(MHD_Connection* conn) {
  std::lock_guard lk(mu_);
  if (auto it = connections_.find(conn); it != connections_.end()) it->second.admitted = true;
}

// Closes the connections whose request did not arrive in time. Shutting a
// socket down (not closing it) leaves its descriptor to the library, which
// then sees the connection end and cleans up.
void Server::watch() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    auto next = Clock::time_point::max();
    const auto now = Clock::now();
    for (auto& [conn, c] : connections_) {
      // Shut down already (pushed out, or timed out): its deadline no
      // longer counts, until the library reports the connection's end.
      if (c.fd < 0) continue;
      if (c.deadline <= now) {
        ::shutdown(c.fd, SHUT_RDWR);
        c.fd = -1;
        continue;
      }
      next = std::min(next, c.deadline);
    }
    if (next == Clock::time_point::max())
      wake_.wait(lk);
    else
      wake_.wait_until(lk, next);
  }
}

// ---- answers

namespace {

// The page's policy, from the page this program carries (it never changes
// while the program runs).
const std::string& contentPolicy() {
  static const std::string policy = [] {
    const EmbeddedFile* index = InterfaceFiles().Find("index.html");
    return ContentSecurityPolicy(index ? index->data : std::string_view());
  }();
  return policy;
}

// Every answer: its type and caching, and what keeps a browser from
// reading it in any other way, running anything it was not built with, or
// sending this address anywhere.
MHD_Result queue(MHD_Connection* conn, unsigned status, MHD_Response* r, std::string_view type,
                 const char* cacheControl) {
  MHD_add_response_header(r, "Content-Type", std::string(type).c_str());
  MHD_add_response_header(r, "Cache-Control", cacheControl);
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(r, "X-Frame-Options", "DENY");
  MHD_add_response_header(r, "Content-Security-Policy", contentPolicy().c_str());
  MHD_Result ok = MHD_queue_response(conn, status, r);
  MHD_destroy_response(r);
  return ok;
}

MHD_Result send(MHD_Connection* conn, unsigned status, std::string_view body, const char* type) {
  MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  return queue(conn, status, r, type, "no-store");
}

MHD_Result sendError(MHD_Connection* conn, unsigned status, std::string_view message) {
  return send(conn, status, errorBody(message), kJSON);
}

std::string_view header(MHD_Connection* conn, const char* name) {
  const char* v = MHD_lookup_connection_value(conn, MHD_HEADER_KIND, name);
  return v ? std::string_view(v) : std::string_view();
}

bool hasHeader(MHD_Connection* conn, const char* name) {
  return MHD_lookup_connection_value(conn, MHD_HEADER_KIND, name) != nullptr;
}

// Whether the request carries a body: a length other than 0, or any
// transfer coding.
bool hasBody(MHD_Connection* conn) {
  if (hasHeader(conn, MHD_HTTP_HEADER_TRANSFER_ENCODING)) return true;
  std::string_view length = header(conn, MHD_HTTP_HEADER_CONTENT_LENGTH);
  return !length.empty() && length.find_first_not_of('0') != std::string_view::npos;
}

}  // namespace

MHD_Result Server::sendFile(MHD_Connection* conn, const EmbeddedFile& f, const char* cacheControl) {
  const std::string& tag = tags_.at(&f);
  const bool unchanged = matchesTag(header(conn, MHD_HTTP_HEADER_IF_NONE_MATCH), tag);
  MHD_Response* r = unchanged ? MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT)
                              : MHD_create_response_from_buffer(f.data.size(), const_cast<char*>(f.data.data()),
                                                                MHD_RESPMEM_PERSISTENT);  // embedded: lives as long as the program
  MHD_add_response_header(r, "ETag", tag.c_str());
  return queue(conn, unchanged ? MHD_HTTP_NOT_MODIFIED : MHD_HTTP_OK, r, f.contentType, cacheControl);
}

MHD_Result Server::call(MHD_Connection* conn, std::string_view name, std::string_view args) {
  auto result = commands_.Call(name, args);
  if (!result) {
    const Error& e = result.error();
    unsigned status = e.Is(app::ErrUnknownCommand()) ? 404 : e.Is(app::ErrBadArguments()) ? 400 : 500;
    return sendError(conn, status, e.Message());
  }
  return send(conn, MHD_HTTP_OK, *result, kJSON);
}

namespace {

// The frames of one event stream, handed to the library as it asks for them.
struct EventStream {
  std::shared_ptr<EventHub::Stream> stream;
  EventHub* hub;
  std::chrono::milliseconds keepAlive;
  std::string pending = "retry: 2000\n: connected\n\n";
  size_t sent = 0;

  static ssize_t read(void* cls, uint64_t, char* buf, size_t max) {
    auto* e = static_cast<EventStream*>(cls);
    if (e->sent == e->pending.size()) {
      auto next = e->stream->Next(e->keepAlive);
      if (!next) return MHD_CONTENT_READER_END_OF_STREAM;
      e->pending = next->empty() ? ": keep-alive\n\n" : std::move(*next);
      e->sent = 0;
    }
    size_t n = std::min(max, e->pending.size() - e->sent);
    std::memcpy(buf, e->pending.data() + e->sent, n);
    e->sent += n;
    return static_cast<ssize_t>(n);
  }
  static void free(void* cls) {
    auto* e = static_cast<EventStream*>(cls);
    e->hub->Drop(e->stream);
    delete e;
  }
};

}  // namespace

MHD_Result Server::openEvents(MHD_Connection* conn) {
  auto stream = events_.Open();
  if (!stream) return sendError(conn, MHD_HTTP_SERVICE_UNAVAILABLE, "the agent is stopping");
  auto* e = new EventStream{stream, &events_, options_.keepAlive};
  MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, &EventStream::read, e,
                                                      &EventStream::free);
  return queue(conn, MHD_HTTP_OK, r, "text/event-stream", "no-store");
}

// Who may ask at all, decided on the head alone before any body is read.
// A refusal is queued at once; the library then closes the connection
// without reading what follows the head.
std::optional<MHD_Result> Server::refuse(MHD_Connection* conn, std::string_view path, std::string_view method) {
  const std::string port = std::to_string(port_);
  const std::string_view host = header(conn, MHD_HTTP_HEADER_HOST);
  const bool ownHost = text::EqualFoldASCII(host, net::JoinHostPort(options_.listen.host, port)) ||
                       text::EqualFoldASCII(host, "localhost:" + port);
  if (!ownHost) return sendError(conn, MHD_HTTP_FORBIDDEN, "this page answers only to its own address");
  if (hasHeader(conn, "Origin") && !text::EqualFoldASCII(header(conn, "Origin"), "http://" + std::string(host)))
    return sendError(conn, MHD_HTTP_FORBIDDEN, "requests from other sites are refused");
  const bool isCall = method == "POST" && path.starts_with(kCallPrefix);
  if (path.starts_with("/api/")) {
    // A browser says where a request comes from; only the page itself may call.
    if (hasHeader(conn, "Sec-Fetch-Site") && header(conn, "Sec-Fetch-Site") != "same-origin")
      return sendError(conn, MHD_HTTP_FORBIDDEN, "requests from other sites are refused");
    const std::string_view auth = header(conn, MHD_HTTP_HEADER_AUTHORIZATION);
    std::string_view given;
    if (auth.size() > 7 && text::EqualFoldASCII(auth.substr(0, 7), "Bearer ")) given = auth.substr(7);
    if (!SameSecret(given, options_.secret))
      return sendError(conn, MHD_HTTP_UNAUTHORIZED, "open the address that the agent printed when it started");
    admit(conn);
  }
  if (hasBody(conn)) {
    if (!isCall) return sendError(conn, MHD_HTTP_CONTENT_TOO_LARGE, "this request takes no body");
    std::string_view length = header(conn, MHD_HTTP_HEADER_CONTENT_LENGTH);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (!length.empty() && (ec != std::errc() || end != length.data() + length.size() || n > options_.maxBody))
      return sendError(conn, MHD_HTTP_CONTENT_TOO_LARGE, "the request body is too large");
  }
  return std::nullopt;
}

MHD_Result Server::onRequest(void* cls, MHD_Connection* conn, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void** state) {
  auto* s = static_cast<Server*>(cls);
  const std::string_view path = url;
  const std::string_view verb = method;
  auto* req = static_cast<Request*>(*state);
  if (!req) {
    // The head has arrived. A call's body is still to come, within the
    // same time limit; every other request is complete.
    const bool isCall = verb == "POST" && path.starts_with(kCallPrefix);
    if (!isCall || !hasBody(conn)) s->answering(conn);
    if (auto refused = s->refuse(conn, path, verb)) return s->answering(conn), *refused;
    req = new Request;
    *state = req;
    if (!isCall) return s->route(conn, path, verb);
    req->command = std::string(path.substr(kCallPrefix.size()));
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // Beyond the limit the rest is read and dropped (the request's time
    // limit ends a body that never stops), then refused as a whole.
    if (!req->tooLarge && req->body.size() + *uploadSize <= s->options_.maxBody)
      req->body.append(upload, *uploadSize);
    else if (!req->tooLarge) {
      req->tooLarge = true;
      std::string().swap(req->body);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  // The whole body is in.
  s->answering(conn);
  if (req->tooLarge) return sendError(conn, MHD_HTTP_CONTENT_TOO_LARGE, "the request body is too large");
  for (char c : req->command)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.')
      return sendError(conn, MHD_HTTP_NOT_FOUND, "no such command or endpoint");
  return s->call(conn, req->command, req->body);
}

MHD_Result Server::route(MHD_Connection* conn, std::string_view path, std::string_view method) {
  const bool get = method == "GET" || method == "HEAD";
  if (path == "/api/events" && get) return openEvents(conn);
  if (path.starts_with("/api/")) return sendError(conn, MHD_HTTP_NOT_FOUND, "no such command or endpoint");
  if (!get) return sendError(conn, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed");
  // The page itself takes the secret from the address (runtime.js); the
  // server never hands it back, so nothing that grants the API leaves this
  // origin.
  if (path == "/") {
    if (!indexPage_.empty()) return sendFile(conn, indexFile_, kAskEveryTime);
    return sendError(conn, MHD_HTTP_NOT_FOUND, "the interface is not built into this program");
  }
  // The files under this build's folder never change: the browser keeps
  // them, and a reload asks only for the page and the State. The same files
  // at their plain paths are asked about every time.
  const bool release = path.starts_with(releasePrefix_);
  const std::string_view file = release ? path.substr(releasePrefix_.size()) : path.substr(1);
  const char* caching = release ? kKeepForever : kAskEveryTime;
  if (file == "runtime.js") return sendFile(conn, *BrowserFiles().Find("runtime.js"), caching);
  if (auto* f = InterfaceFiles().Find(file)) return sendFile(conn, *f, caching);
  return sendError(conn, MHD_HTTP_NOT_FOUND, "no such file");
}

}  // namespace vv::webui
