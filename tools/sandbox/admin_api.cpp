// The operator's side: what the website would let staff do (codes, jobs,
// payments, revocation, settings) plus read-back of everything the agents
// sent, and fault injection for tests. JSON in, JSON out, no login: the
// sandbox listens on loopback only and the server refuses foreign origins.
#include "sandbox/admin_api.h"

#include <algorithm>

#include "base/text.h"
#include "sandbox/changes.h"
#include "sandbox/reply.h"
#include "sandbox/pairing_codes.h"
#include "sandbox/samples.h"

namespace vv::sandbox {
namespace {

// createCode does not refuse an empty or absent code. It goes on to AddPairingCode as an empty
// string, and the answer then holds a generated code.
struct CodeRequest {
  std::string code;
  static auto jsonFields() { return std::tuple{json::F("code", &CodeRequest::code)}; }
};

struct DeviceRequest {
  int64_t device_id = 0;  // 0: the device paired last that is still active
  static auto jsonFields() { return std::tuple{json::F("device_id", &DeviceRequest::device_id)}; }
};

// A job's content comes from sample or from document. When a request sends both, queueJob takes
// the sample and ignores the document.
struct JobRequest {
  int64_t device_id = 0;
  std::string printer, type, sample;
  int paper_width = 0;
  // Kept as raw JSON text, not decoded into a type, so a document of the wrong shape can still be
  // queued and reach an agent.
  json::Raw document;
  static auto jsonFields() {
    using T = JobRequest;
    return std::tuple{json::F("device_id", &T::device_id), json::F("printer", &T::printer),
                      json::F("type", &T::type),           json::F("sample", &T::sample),
                      json::F("paper_width", &T::paper_width), json::F("document", &T::document)};
  }
};

// A terminal can be given whole in terminal, or by venue_payment_terminal_id, which queueOperation
// looks up in the device's own config. A whole terminal takes precedence.
struct OperationRequest {
  int64_t device_id = 0;
  int64_t amount_cents = 0;
  std::string currency = "GEL";
  std::string provider;
  std::string payment_method = "card";
  int64_t order_id = 0;
  int64_t venue_payment_terminal_id = 0;
  std::optional<TerminalConfig> terminal;
  static auto jsonFields() {
    using T = OperationRequest;
    return std::tuple{json::F("device_id", &T::device_id),
                      json::F("amount_cents", &T::amount_cents),
                      json::F("currency", &T::currency),
                      json::F("provider", &T::provider),
                      json::F("payment_method", &T::payment_method),
                      json::F("order_id", &T::order_id),
                      json::F("venue_payment_terminal_id", &T::venue_payment_terminal_id),
                      json::F("terminal", &T::terminal)};
  }
};

struct ReofferRequest {
  std::string operation_id;
  static auto jsonFields() { return std::tuple{json::F("operation_id", &ReofferRequest::operation_id)}; }
};

// The optional fields let setConfig tell "not sent" from "set to 0, false or empty". An absent
// field leaves the device's current value alone.
struct ConfigRequest {
  int64_t device_id = 0;
  std::optional<std::string> printer;
  std::optional<int> paper_width, poll_seconds, heartbeat_seconds;
  std::optional<bool> printing_enabled, payments_enabled;
  std::optional<std::vector<TerminalConfig>> terminals;
  static auto jsonFields() {
    using T = ConfigRequest;
    return std::tuple{json::F("device_id", &T::device_id),
                      json::F("printer", &T::printer),
                      json::F("paper_width", &T::paper_width),
                      json::F("poll_seconds", &T::poll_seconds),
                      json::F("heartbeat_seconds", &T::heartbeat_seconds),
                      json::F("printing_enabled", &T::printing_enabled),
                      json::F("payments_enabled", &T::payments_enabled),
                      json::F("terminals", &T::terminals)};
  }
};

struct VenueRequest {
  std::optional<std::string> name, logo_url;
  static auto jsonFields() {
    return std::tuple{json::F("name", &VenueRequest::name), json::F("logo_url", &VenueRequest::logo_url)};
  }
};

// A status of 0 means that no error is answered, and a delay_ms of 0 that nothing is held back.
// addFault wants at least one of the two.
struct FaultRequest {
  int status = 0;
  int delay_ms = 0;
  int count = 1;
  // This default covers the agents' requests but not the operator's, since "/admin/api/" does not
  // start with "/api/". Faults can therefore still be listed and cleared while they are in force.
  std::string path_prefix = "/api/";
  static auto jsonFields() {
    using T = FaultRequest;
    return std::tuple{json::F("status", &T::status), json::F("delay_ms", &T::delay_ms),
                      json::F("count", &T::count), json::F("path_prefix", &T::path_prefix)};
  }
};

// {"key": <value>}
template <class T>
Reply wrap(std::string_view key, const T& value) {
  // Both the key and the value pass through the JSON writer, so quotes in either are escaped. For
  // example, key "code" with value TEST42 gives {"code":"TEST42"}.
  std::string out = "{";
  json::WriteString(out, key);
  out += ":" + json::Encode(value) + "}";
  return JSONReply(out);
}

// The device a request names, or the one paired last that is still active.
Device* pickDevice(State& state, int64_t id, Reply& error) {
  // A device named by id is returned whatever its status, at least as far as this function checks,
  // so callers that care must look at it themselves. error is filled exactly when the result is
  // null.
  if (id != 0) {
    if (Device* d = FindDevice(state, id)) return d;
    error = NotFound("device");
    return nullptr;
  }
  auto& list = state.stored.devices;
  // Searches from the end of the list. With devices 1 and 2 active and 3 revoked, an id of 0 picks
  // device 2.
  auto it = std::find_if(list.rbegin(), list.rend(), [](const Device& d) { return d.status == kDeviceActive; });
  // Points at the element inside the stored list, not at a copy, so what revoke and setConfig
  // write through it changes the state itself. Use it only while the store's lock is held.
  if (it != list.rend()) return &*it;
  error = ErrorReply(404, "not_found", "no paired device");
  return nullptr;
}

// Decodes the body, then runs fn(body, state) under the store's lock.
template <class Body, class F>
httplib::Server::Handler changer(Store& store, F fn) {
  // The handler outlives this call and holds the store by reference, so the store must live as
  // long as the server can run handlers. fn is copied into it.
  return [&store, fn](const httplib::Request& req, httplib::Response& res) {
    Body body;
    Reply error;
    // Decoding comes before the lock, so a body that is refused neither waits for the store nor
    // touches the state.
    if (!DecodeBody(req, body, error)) return Send(res, error);
    // fn runs and builds its reply inside Locked. Send gets the finished reply after Locked has
    // returned.
    Send(res, store.Locked([&](State& state) { return fn(body, state); }));
  };
}

// The counterpart of changer for requests without a body. The state is passed as non-const because
// the two DELETE routes also use this and clear lists through it.
template <class F>
httplib::Server::Handler reader(Store& store, F fn) {
  return [&store, fn](const httplib::Request&, httplib::Response& res) {
    Send(res, store.Locked([&](State& state) { return fn(state); }));
  };
}

Reply createCode(const CodeRequest& body, State& state) {
  // Trimmed before the length check, so surrounding spaces do not count. 64 bytes pass and 65 are
  // refused.
  std::string code(text::TrimSpace(body.code));
  if (code.size() > 64) return ErrorReply(422, "invalid", "code is too long");
  return wrap("code", AddPairingCode(state, code));
}

// The device is looked up first, so a request with no device to go to gets 404 even if its
// document is bad too. All checks come before the counter moves, so a refused request uses up no
// job number.
Reply queueJob(const JobRequest& body, State& state) {
  Reply error;
  Device* device = pickDevice(state, body.device_id, error);
  if (!device) return error;
  QueuedJob q;
  if (!body.sample.empty()) {
    auto doc = SampleDocument(body.sample);
    if (!doc) return ErrorReply(422, "invalid", "sample must be receipt, kitchen or broken");
    q.job.document.bytes = *doc;
  } else if (!body.document.bytes.empty() && body.document.bytes != "null") {
    q.job.document.bytes = *json::Compact(body.document.bytes);
  } else {
    return ErrorReply(422, "invalid", "document or sample is required");
  }
  // Only negative widths are refused here. 0 passes, and so do widths that setConfig would turn
  // down.
  if (body.paper_width < 0) return ErrorReply(422, "invalid", "paper_width must not be negative");
  q.device_id = device->id;
  q.created_at = NowText();
  // The counter is part of the stored state and not derived from the list, so numbers go on from
  // the last one handed out.
  q.job.id = ++state.stored.last_ids.job;
  // An explicit type wins, even over the sample. Without one, the kitchen sample gives "kitchen",
  // and the other samples and any raw document give "receipt".
  q.job.type = !body.type.empty() ? body.type : body.sample == "kitchen" ? "kitchen" : "receipt";
  q.job.printer = body.printer;
  q.job.paper_width = body.paper_width;
  state.stored.jobs.push_back(q);
  return wrap("job", q);
}

// Every check is done before the counters move or the list grows, so a refused request leaves no
// trace in the state.
Reply queueOperation(const OperationRequest& body, State& state) {
  Reply error;
  Device* device = pickDevice(state, body.device_id, error);
  if (!device) return error;
  if (body.amount_cents <= 0) return ErrorReply(422, "invalid", "amount_cents must be above 0");
  QueuedOperation q;
  PaymentOperation& op = q.operation;
  // A terminal given in the body is taken as it is and skips the lookup below, even when an id is
  // sent along with it.
  op.terminal = body.terminal;
  if (body.venue_payment_terminal_id > 0 && !op.terminal) {
    // The matching terminal is copied into the operation, so a later change to the device's config
    // does not alter what is already queued.
    for (const auto& t : device->config.payment_terminals)
      if (t.id == body.venue_payment_terminal_id) op.terminal = t;
    if (!op.terminal) return ErrorReply(422, "invalid", "the device has no payment terminal with that id");
  }
  int64_t n = ++state.stored.last_ids.operation;
  // With the operation counter at 3, the new one becomes op-4 and its first attempt
  // op-4-attempt-1. reoffer builds later attempt ids in the same pattern.
  op.id = "op-" + std::to_string(n);
  op.attempt_id = op.id + "-attempt-1";
  // An order id above 0 is used as given and leaves the counter alone. Anything else takes the
  // next number from it.
  op.order_id = body.order_id > 0 ? body.order_id : ++state.stored.last_ids.order;
  op.amount_cents = body.amount_cents;
  op.currency = body.currency;
  op.payment_method = body.payment_method;
  // The provider falls back in steps: the one in the request, then the terminal's, then an empty
  // string.
  op.provider = !body.provider.empty() ? body.provider : op.terminal ? op.terminal->provider : "";
  op.venue_payment_terminal_id = body.venue_payment_terminal_id;
  q.device_id = device->id;
  q.created_at = NowText();
  state.stored.operations.push_back(q);
  return wrap("operation", q);
}

// Hands an operation out again under a new attempt id, as the service does
// when a payment is retried; a reported one becomes pending again.
Reply reoffer(const ReofferRequest& body, State& state) {
  for (auto& q : state.stored.operations) {
    // The operation id stays the same across attempts and is what a caller sends here. An empty id
    // matches none of the ids queueOperation makes and ends in the 404 below.
    if (q.operation.id != body.operation_id) continue;
    ++q.attempts;
    // The count is raised first and then used in the id, so when attempts goes from 1 to 2, op-4
    // gets op-4-attempt-2.
    q.operation.attempt_id = q.operation.id + "-attempt-" + std::to_string(q.attempts);
    q.status = "pending";
    return wrap("operation", q);
  }
  return NotFound("payment operation");
}

Reply revoke(const DeviceRequest& body, State& state) {
  Reply error;
  Device* device = pickDevice(state, body.device_id, error);
  if (!device) return error;
  // This can only be met by a device named by id, since an id of 0 finds active ones alone.
  // Revoking a device that is already revoked succeeds and changes nothing.
  if (device->status == kDeviceUnpaired) return ErrorReply(409, "conflict", "device is already unpaired");
  device->status = kDeviceRevoked;
  return wrap("device", *device);
}

Reply setConfig(const ConfigRequest& body, State& state) {
  Reply error;
  Device* device = pickDevice(state, body.device_id, error);
  if (!device) return error;
  // 0 is allowed: it is how a server says that no width is set.
  if (body.paper_width && *body.paper_width != 0 && !ValidPaperWidth(*body.paper_width))
    return ErrorReply(422, "invalid", "paper_width must be 0, 58 or 80");
  // The width, the one value that can be refused, has been checked by now, so a request answered
  // with 422 has not changed part of the config.
  ServerConfig& c = device->config;
  if (body.printer) c.printer = *body.printer;
  if (body.paper_width) c.paper_width = *body.paper_width;
  if (body.poll_seconds) c.poll_seconds = *body.poll_seconds;
  if (body.heartbeat_seconds) c.heartbeat_seconds = *body.heartbeat_seconds;
  if (body.printing_enabled) c.printing_enabled = *body.printing_enabled;
  if (body.payments_enabled) c.payments_enabled = *body.payments_enabled;
  if (body.terminals) {
    // The list is replaced as a whole, so a terminal left out of the request is removed and an
    // empty list removes them all. Entries sent with an id keep it, and those with id 0 get the
    // next number: with the counter at 5, ids 3 and 0 become 3 and 6.
    c.payment_terminals = *body.terminals;
    for (auto& t : c.payment_terminals)
      if (t.id == 0) t.id = ++state.stored.last_ids.terminal;
  }
  return wrap("config", WireConfig(*device));
}

Reply setVenue(const VenueRequest& body, State& state) {
  // An empty string is a value and clears the field, while an absent one leaves it as it was.
  if (body.name) state.stored.venue.name = *body.name;
  if (body.logo_url) state.stored.venue.logo_url = *body.logo_url;
  return wrap("venue", state.stored.venue);
}

Reply addPrinter(const PrinterChanges& body, State& state) {
  VenuePrinter printer;
  // Set before the changes are applied, so that a purpose written by ApplyPrinterChanges replaces
  // it.
  printer.purpose = "receipt";
  if (auto bad = ApplyPrinterChanges(printer, body)) return *bad;
  // Taken after the changes were accepted, so a refused printer uses up no id.
  printer.id = ++state.stored.last_ids.printer;
  state.stored.printers.push_back(printer);
  return JSONReply("{\"printer\":" + json::Encode(printer) + ",\"printers\":" +
                   json::Encode(state.stored.printers) + "}");
}

Reply addFault(const FaultRequest& body, State& state) {
  // 0 is let through as "no status". Otherwise 400 and 599 are the outermost values accepted, so a
  // fault cannot pose as a success or a redirect.
  if (body.status != 0 && (body.status < 400 || body.status > 599))
    return ErrorReply(422, "invalid", "status must be between 400 and 599");
  // The upper limit of 600000 ms is ten minutes.
  if (body.delay_ms < 0 || body.delay_ms > 600000)
    return ErrorReply(422, "invalid", "delay_ms must be between 0 and 600000");
  if (body.status == 0 && body.delay_ms == 0) return ErrorReply(422, "invalid", "status or delay_ms is required");
  if (body.count < 1) return ErrorReply(422, "invalid", "count must be at least 1");
  // The values are matched to FaultRule's fields by position, so a change to the order of those
  // fields must be made here too.
  FaultRule rule{++state.last_fault_id, body.path_prefix, body.status, body.delay_ms, body.count};
  state.faults.push_back(rule);
  return JSONReply("{\"fault\":" + json::Encode(rule) + ",\"faults\":" + json::Encode(state.faults) + "}");
}

Reply wholeState(State& state) {
  const Stored& s = state.stored;
  std::string out = "{";
  // The value must already be encoded JSON, because it is added without quoting or escaping. Only
  // the key is escaped here.
  auto add = [&](std::string_view key, const std::string& value) {
    // out starts as a lone brace, so a length above 1 means a member has been written and a comma
    // is due.
    if (out.size() > 1) out += ",";
    json::WriteString(out, key);
    out += ":" + value;
  };
  add("venue", json::Encode(s.venue));
  add("printers", json::Encode(s.printers));
  add("codes", json::Encode(s.codes));
  add("devices", json::Encode(s.devices));
  add("jobs", json::Encode(s.jobs));
  add("operations", json::Encode(s.operations));
  add("acks", json::Encode(s.acks));
  add("payment_results", json::Encode(s.payment_results));
  // These three lists are held in the state beside the stored part, not inside it.
  add("heartbeats", json::Encode(state.heartbeats));
  add("requests", json::Encode(state.requests));
  add("faults", json::Encode(state.faults));
  // The key is written even without a release, with null as its value, so readers find the same
  // members in each answer.
  add("release", state.release ? json::Encode(*state.release) : "null");
  add("last_ids", json::Encode(s.last_ids));
  return JSONReply(out + "}");
}

}  // namespace

// The handlers keep a reference to the store, so it must outlive the server's use of them. Each
// one does its work in a single Locked call, which lets it read and change the state without
// further locking.
void RegisterAdminAPI(httplib::Server& srv, Store& store) {
  const std::string base = "/admin/api/";
  srv.Get(base + "state", reader(store, wholeState));

  srv.Get(base + "codes", reader(store, [](State& s) { return wrap("codes", s.stored.codes); }));
  srv.Post(base + "codes", changer<CodeRequest>(store, createCode));

  srv.Get(base + "devices", reader(store, [](State& s) { return wrap("devices", s.stored.devices); }));
  srv.Post(base + "revoke", changer<DeviceRequest>(store, revoke));
  srv.Post(base + "config", changer<ConfigRequest>(store, setConfig));

  srv.Get(base + "venue", reader(store, [](State& s) { return wrap("venue", s.stored.venue); }));
  srv.Post(base + "venue", changer<VenueRequest>(store, setVenue));
  srv.Get(base + "printers", reader(store, [](State& s) { return wrap("printers", s.stored.printers); }));
  srv.Post(base + "printers", changer<PrinterChanges>(store, addPrinter));

  srv.Get(base + "jobs", reader(store, [](State& s) { return wrap("jobs", s.stored.jobs); }));
  srv.Post(base + "jobs", changer<JobRequest>(store, queueJob));
  srv.Get(base + "operations", reader(store, [](State& s) { return wrap("operations", s.stored.operations); }));
  srv.Post(base + "operations", changer<OperationRequest>(store, queueOperation));
  srv.Post(base + "operations/reoffer", changer<ReofferRequest>(store, reoffer));

  srv.Get(base + "acks", reader(store, [](State& s) { return wrap("acks", s.stored.acks); }));
  srv.Get(base + "payment-results",
          reader(store, [](State& s) { return wrap("payment_results", s.stored.payment_results); }));
  srv.Get(base + "heartbeats", reader(store, [](State& s) { return wrap("heartbeats", s.heartbeats); }));
  srv.Get(base + "requests", reader(store, [](State& s) { return wrap("requests", s.requests); }));
  // Goes through reader because no body needs decoding. The answer shows the emptied list.
  srv.Delete(base + "requests", reader(store, [](State& s) {
               s.requests.clear();
               return wrap("requests", s.requests);
             }));

  srv.Get(base + "faults", reader(store, [](State& s) { return wrap("faults", s.faults); }));
  srv.Post(base + "faults", changer<FaultRequest>(store, addFault));
  srv.Delete(base + "faults", reader(store, [](State& s) {
               s.faults.clear();
               // A rule leaves the list once its last use is taken, even while that request is
               // still being held. Clearing the list may then change nothing, and this counter is
               // what still records that a clearing took place.
               ++s.faults_cleared;
               return wrap("faults", s.faults);
             }));
}

}  // namespace vv::sandbox
