/*
 * Asks a CUPS scheduler for its queues over IPP while holding the waits to a caller's deadline. A
 * caller makes a WaitLimit, opens a connection with it through ConnectScheduler and hands that
 * connection to GetQueues, which sends its request through Exchange and folds the flat attribute
 * list of the answer into one record per printer. Null or nullopt means no usable answer; an IPP
 * error still counts as an answer, and its status can be given to IsRefusal.
 */
#include "printer/cups_ipp.h"

#include <string_view>

namespace vv::printer {
namespace {

// libcups calls this each time a wait times out: 1 waits for another slice, 0 gives up.
int keepWaiting(http_t*, void* data) { return static_cast<const WaitLimit*>(data)->Expired() ? 0 : 1; }

}  // namespace

WaitLimit WaitLimit::From(const Context& ctx, std::chrono::nanoseconds limit) {
  WaitLimit wait{&ctx, std::chrono::steady_clock::now() + limit};
  // The earlier end wins: a limit of 5 s under a context that ends in 2 s leaves 2 s.
  if (auto d = ctx.Deadline(); d && *d < wait.deadline) wait.deadline = *d;
  return wait;
}

HttpPtr ConnectScheduler(const WaitLimit& limit, bool* local) {
  // The library keeps the server per thread once read; forgetting it makes
  // every call follow CUPS_SERVER and the client configuration as they are.
  cupsSetServer(nullptr);
  // The cast truncates, so 0.9 ms left becomes 0 and no connection is tried.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || limit.ctx->Done()) return nullptr;
  int cancel = 0;
  HttpPtr http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, int(left.count()),
                            &cancel));
  if (!http) return nullptr;
  // Waiting in slices of 0.05 s lets a cancelled context be noticed soon. Only the pointer to
  // limit is kept.
  httpSetTimeout(http.get(), 0.05, keepWaiting, const_cast<WaitLimit*>(&limit));
  if (local) *local = httpAddrLocalhost(httpGetAddress(http.get()));
  return http;
}

// The request stays the caller's to free, unlike with cupsDoRequest.
IppPtr Exchange(http_t* http, ipp_t* request) {
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  if (httpPost(http, "/") != 0) return nullptr;
  // ippWrite continues from the state stored in the request; idle makes it begin with the header.
  ippSetState(request, IPP_STATE_IDLE);
  ipp_state_t sent;
  while ((sent = ippWrite(http, request)) != IPP_STATE_DATA)
    if (sent == IPP_STATE_ERROR) return nullptr;
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  if (status != HTTP_STATUS_OK) return nullptr;
  IppPtr response(ippNew());
  ipp_state_t read;
  while ((read = ippRead(http, response.get())) != IPP_STATE_DATA)
    if (read == IPP_STATE_ERROR) return nullptr;
  return response;
}

bool IsRefusal(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
         status == IPP_STATUS_ERROR_NOT_AUTHORIZED || status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

std::optional<std::vector<SchedulerQueue>> GetQueues(http_t* http, ipp_status_t* status) {
  IppPtr request(ippNewRequest(IPP_OP_CUPS_GET_PRINTERS));
  static const char* const wanted[] = {"printer-name", "printer-type", "device-uri", "printer-state",
                                       "printer-is-accepting-jobs"};
  ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                int(std::size(wanted)), nullptr, wanted);
  auto response = Exchange(http, request.get());
  if (!response) return std::nullopt;
  const ipp_status_t answered = ippGetStatusCode(response.get());
  if (status) *status = answered;
  std::vector<SchedulerQueue> queues;
  // Success codes run up to this one, so IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED still lists its
  // queues.
  if (answered > IPP_STATUS_OK_EVENTS_COMPLETE) return queues;

  SchedulerQueue current;
  bool inPrinter = false;
  // Resetting current keeps one printer's values from leaking into the next; a group without a
  // name is dropped.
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
    ipp_tag_t tag = ippGetValueTag(a);
    const char* text = ippGetString(a, 0, nullptr);
    if (name == "printer-name" && tag == IPP_TAG_NAME && text) current.name = text;
    else if (name == "device-uri" && tag == IPP_TAG_URI && text) current.deviceURI = text;
    else if (name == "printer-type" && tag == IPP_TAG_ENUM)
      current.discovered = (ippGetInteger(a, 0) & CUPS_PRINTER_DISCOVERED) != 0;
    else if (name == "printer-state" && tag == IPP_TAG_ENUM)
      current.state = static_cast<ipp_pstate_t>(ippGetInteger(a, 0));
    else if (name == "printer-is-accepting-jobs" && tag == IPP_TAG_BOOLEAN)
      current.accepting = ippGetBoolean(a, 0) != 0;
  }
  // No separator follows the last printer, so it is stored here.
  finish();
  return queues;
}

}  // namespace vv::printer
