// The printing system's queues, asked of its scheduler through libcups in
// one request. The names and their order are those the printing system's own
// listings give together (its destinations, saved instances included, then
// any further queue of the scheduler), so a printer chosen before keeps its
// name.
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "base/text.h"
#include "printer/printer_unix.h"

namespace vv::printer {
namespace {

struct Queue {
  std::string name;
  bool discovered = false;  // found on the network by the scheduler, not set up on it
};

// A destination as the client library sorts them: by name, then the queue
// itself before its instances, then by instance; letter case ignored.
struct Destination {
  std::string name;
  std::optional<std::string> instance;
  std::string Text() const { return instance ? name + "/" + *instance : name; }
};

int compareFolded(std::string_view a, std::string_view b) {
  std::string la = text::ToLowerASCII(a), lb = text::ToLowerASCII(b);
  return la.compare(lb);
}

bool before(const Destination& a, const Destination& b) {
  if (int c = compareFolded(a.name, b.name); c != 0) return c < 0;
  if (!a.instance || !b.instance) return !a.instance && b.instance;
  return compareFolded(*a.instance, *b.instance) < 0;
}

bool same(const Destination& a, const Destination& b) { return !before(a, b) && !before(b, a); }

// Adds a destination unless one that differs only in letter case is there;
// an instance brings its queue along, as the client library does.
void addDestination(std::vector<Destination>& list, Destination d) {
  if (d.instance) addDestination(list, {d.name, std::nullopt});
  auto at = std::lower_bound(list.begin(), list.end(), d, before);
  if (at == list.end() || !same(*at, d)) list.insert(at, std::move(d));
}

// The "Dest NAME[/INSTANCE] options" and "Default ..." lines of an lpoptions
// file: the instances the user saved.
void readSaved(const std::string& path, std::vector<Destination>& saved) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto fields = text::Fields(line);
    if (fields.size() < 2) continue;
    std::string keyword = text::ToLowerASCII(fields[0]);
    if (keyword != "dest" && keyword != "default") continue;
    std::string_view dest = fields[1];
    size_t slash = dest.find('/');
    if (slash == std::string_view::npos)
      addDestination(saved, {std::string(dest), std::nullopt});
    else
      addDestination(saved, {std::string(dest.substr(0, slash)), std::string(dest.substr(slash + 1))});
  }
}

// The saved instances: the system's file, then (except for root, as the
// printing system's tools do) the user's own.
std::vector<Destination> savedDestinations() {
  std::vector<Destination> saved;
  const char* root = std::getenv("CUPS_SERVERROOT");
  readSaved(std::string(root && *root ? root : "/etc/cups") + "/lpoptions", saved);
  const char* home = std::getenv("HOME");
  if (home && *home && getuid() != 0) readSaved(std::string(home) + "/.cups/lpoptions", saved);
  return saved;
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
struct IppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// Gives up a wait once the deadline has passed or the caller has gone.
struct WaitLimit {
  const Context* ctx;
  SteadyTime deadline;
  bool Expired() const { return ctx->Done() || std::chrono::steady_clock::now() >= deadline; }
};

int keepWaiting(http_t*, void* data) { return static_cast<WaitLimit*>(data)->Expired() ? 0 : 1; }

// Sends one request and reads its answer. cupsDoRequest would first wait up
// to a second for the scheduler to invite the request body ("100
// Continue"), whatever the time limit; this small request is sent whole
// instead, so that every wait ends at the limit.
std::unique_ptr<ipp_t, IppDelete> exchange(http_t* http, ipp_t* request) {
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  if (httpPost(http, "/") != 0) return nullptr;
  ippSetState(request, IPP_STATE_IDLE);
  ipp_state_t sent;
  while ((sent = ippWrite(http, request)) != IPP_STATE_DATA)
    if (sent == IPP_STATE_ERROR) return nullptr;
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  if (status != HTTP_STATUS_OK) return nullptr;
  std::unique_ptr<ipp_t, IppDelete> response(ippNew());
  ipp_state_t read;
  while ((read = ippRead(http, response.get())) != IPP_STATE_DATA)
    if (read == IPP_STATE_ERROR) return nullptr;
  return response;
}

// The scheduler's queues from one CUPS-Get-Printers request; nullopt when no
// scheduler answered in time, or it answered with an error. local tells
// whether it runs on this computer.
std::optional<std::vector<Queue>> askScheduler(const WaitLimit& limit, bool& local) {
  // The library keeps the server per thread once read; forgetting it makes
  // every call follow CUPS_SERVER and the client configuration as they are.
  cupsSetServer(nullptr);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || limit.ctx->Done()) return std::nullopt;
  int cancel = 0;
  std::unique_ptr<http_t, HttpClose> http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, int(left.count()), &cancel));
  if (!http) return std::nullopt;
  WaitLimit state = limit;
  httpSetTimeout(http.get(), 0.05, keepWaiting, &state);
  local = httpAddrLocalhost(httpGetAddress(http.get()));

  std::unique_ptr<ipp_t, IppDelete> request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
  static const char* const wanted[] = {"printer-name", "printer-type"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  auto response = exchange(http.get(), request.get());
  // An error answer (not allowed, no queues, the scheduler's own failure)
  // lists nothing, whatever attributes came with it.
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;

  std::vector<Queue> queues;
  Queue current;
  bool inPrinter = false;
  auto finish = [&] {
    if (inPrinter && !current.name.empty()) queues.push_back(current);
    current = {};
    inPrinter = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER || !ippGetName(a)) {
      finish();  // a separator or another group ends the printer's attributes
      continue;
    }
    inPrinter = true;
    std::string_view name = ippGetName(a);
    if (name == "printer-name" && ippGetValueTag(a) == IPP_TAG_NAME) {
      if (const char* v = ippGetString(a, 0, nullptr)) current.name = v;
    } else if (name == "printer-type" && ippGetValueTag(a) == IPP_TAG_ENUM) {
      current.discovered = (ippGetInteger(a, 0) & CUPS_PRINTER_DISCOVERED) != 0;
    }
  }
  finish();
  return queues;
}

void addName(std::vector<std::string>& names, std::string_view name) {
  // A name with a leading hyphen would read as an option to the tools.
  if (name.empty() || name.front() == '-') return;
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  names.emplace_back(name);
}

}  // namespace

std::vector<std::string> listSystem(const Context& ctx, std::chrono::nanoseconds limit) {
  WaitLimit wait{&ctx, std::chrono::steady_clock::now() + limit};
  if (auto d = ctx.Deadline(); d && *d < wait.deadline) wait.deadline = *d;
  bool local = false;
  auto queues = askScheduler(wait, local);
  if (!queues) return {};

  // The destinations: every queue, or only those set up on it when the
  // scheduler is another computer's, each with the instances saved for it.
  std::vector<Destination> saved = savedDestinations();
  std::vector<Destination> destinations;
  for (const auto& q : *queues) {
    if (q.discovered && !local) continue;
    Destination queue{q.name, std::nullopt};
    auto first = std::lower_bound(saved.begin(), saved.end(), queue, before);
    if (first == saved.end() || !same(*first, queue)) {
      addDestination(destinations, std::move(queue));
      continue;
    }
    for (auto it = first; it != saved.end() && compareFolded(it->name, q.name) == 0; ++it)
      addDestination(destinations, *it);
  }
  std::vector<std::string> names;
  for (const auto& d : destinations) addName(names, d.Text());
  for (const auto& q : *queues) addName(names, q.name);
  return names;
}

}  // namespace vv::printer
