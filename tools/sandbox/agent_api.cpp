// The service's side of the agent protocol: pairing, heartbeats, the job
// queue, device settings, venue printers, payment terminals and payment
// operations. Every endpoint except pairing needs the device's bearer token.
#include "sandbox/agent_api.h"

#include <algorithm>

#include "base/text.h"
#include "sandbox/changes.h"
#include "sandbox/faults.h"
#include "sandbox/pairing_codes.h"
#include "sandbox/reply.h"
#include "sandbox/secrets.h"

namespace vv::sandbox {
namespace {

// ---- request bodies -------------------------------------------------------

struct PairRequest {
  std::string code, name, os, version;
  static auto jsonFields() {
    using T = PairRequest;
    return std::tuple{json::F("code", &T::code), json::F("name", &T::name), json::F("os", &T::os),
                      json::F("version", &T::version)};
  }
};

struct HeartbeatRequest {
  std::string os, version;
  std::vector<std::string> printers;
  static auto jsonFields() {
    using T = HeartbeatRequest;
    return std::tuple{json::F("os", &T::os), json::F("version", &T::version),
                      json::F("printers", &T::printers)};
  }
};

struct AckRequest {
  std::string status, error;
  static auto jsonFields() {
    return std::tuple{json::F("status", &AckRequest::status), json::F("error", &AckRequest::error)};
  }
};

struct SettingsRequest {
  // Each member is optional so that a key that was not sent can be told from one sent as empty,
  // zero or false. settings() writes just the members that are present, so a body of "{}" changes
  // nothing.
  std::optional<std::string> printer;
  std::optional<int> paper_width;
  std::optional<bool> printing_enabled, payments_enabled, pay_clear;
  std::optional<std::string> pay_provider, pay_name, pay_transport, pay_address, pay_terminal_id,
      pay_exchange_dir, pay_cli_path, pay_cli_args;
  std::optional<bool> pay_print_slip;

  static auto jsonFields() {
    using T = SettingsRequest;
    return std::tuple{json::F("printer", &T::printer),
                      json::F("paper_width", &T::paper_width),
                      json::F("printing_enabled", &T::printing_enabled),
                      json::F("payments_enabled", &T::payments_enabled),
                      json::F("pay_clear", &T::pay_clear),
                      json::F("pay_provider", &T::pay_provider),
                      json::F("pay_name", &T::pay_name),
                      json::F("pay_transport", &T::pay_transport),
                      json::F("pay_address", &T::pay_address),
                      json::F("pay_terminal_id", &T::pay_terminal_id),
                      json::F("pay_exchange_dir", &T::pay_exchange_dir),
                      json::F("pay_cli_path", &T::pay_cli_path),
                      json::F("pay_cli_args", &T::pay_cli_args),
                      json::F("pay_print_slip", &T::pay_print_slip)};
  }

  // The pay_* keys as terminal changes; nothing when none was sent.
  std::optional<TerminalChanges> terminal() const {
    // The values are matched to the members of TerminalChanges by position, so this order has to
    // follow the declaration of that struct. The last member has no pay_* key here and stays
    // unset.
    TerminalChanges c{pay_provider, pay_name,     pay_transport, pay_address, pay_terminal_id,
                      pay_exchange_dir, pay_cli_path, pay_cli_args, pay_print_slip, std::nullopt};
    // An optional counts as true when it holds a value, whatever that value is. Sending
    // pay_print_slip as false or pay_name as "" therefore still makes a terminal change.
    bool any = pay_provider || pay_name || pay_transport || pay_address || pay_terminal_id ||
               pay_exchange_dir || pay_cli_path || pay_cli_args || pay_print_slip;
    return any ? std::optional(c) : std::nullopt;
  }
};

// ---- answers ----------------------------------------------------------------

struct DeviceRef {
  int64_t id = 0;
  std::string name;
  static auto jsonFields() { return std::tuple{json::F("id", &DeviceRef::id), json::F("name", &DeviceRef::name)}; }
};

struct PairAnswer {
  // The plain token goes to the agent in this answer. The stored device keeps just its digest and
  // a hint, so the token cannot be read back from the store later.
  std::string token;
  DeviceRef device;
  Venue venue;
  ServerConfig config;
  static auto jsonFields() {
    using T = PairAnswer;
    return std::tuple{json::F("token", &T::token), json::F("device", &T::device),
                      json::F("venue", &T::venue), json::F("config", &T::config)};
  }
};

struct HeartbeatAnswer {
  ServerConfig config;
  std::vector<VenuePrinter> printers;
  Venue venue;
  static auto jsonFields() {
    using T = HeartbeatAnswer;
    return std::tuple{json::F("config", &T::config), json::F("printers", &T::printers),
                      json::F("venue", &T::venue)};
  }
};

struct PrintersAnswer {
  // Adding and updating pass the printer concerned. Listing and deleting leave this empty, and the
  // printers member then carries the result.
  std::optional<VenuePrinter> printer;
  std::vector<VenuePrinter> printers;
  ServerConfig config;
  static auto jsonFields() {
    using T = PrintersAnswer;
    return std::tuple{json::F("printer", &T::printer, json::OmitEmpty), json::F("printers", &T::printers),
                      json::F("config", &T::config)};
  }
};

struct TerminalsAnswer {
  // Set after an add or an update and left empty after a delete, in the same way as the printer in
  // PrintersAnswer.
  std::optional<TerminalConfig> payment_terminal;
  std::vector<TerminalConfig> payment_terminals;
  ServerConfig config;
  static auto jsonFields() {
    using T = TerminalsAnswer;
    return std::tuple{json::F("payment_terminal", &T::payment_terminal, json::OmitEmpty),
                      json::F("payment_terminals", &T::payment_terminals), json::F("config", &T::config)};
  }
};

struct ConfigAnswer {
  ServerConfig config;
  static auto jsonFields() { return std::tuple{json::F("config", &ConfigAnswer::config)}; }
};

struct JobAnswer {
  Job job;
  static auto jsonFields() { return std::tuple{json::F("job", &JobAnswer::job)}; }
};

struct OperationAnswer {
  PaymentOperation operation;
  static auto jsonFields() { return std::tuple{json::F("operation", &OperationAnswer::operation)}; }
};

// The shared answer for calls that have nothing to report. Lambdas that return it hand out a copy,
// because their deduced return type is a plain Reply.
const Reply kEmptyObject = JSONReply("{}");

// ---- authentication ---------------------------------------------------------

std::string bearerToken(const httplib::Request& req) {
  // The header is held in a named string because h below is a view and needs the text to outlive
  // it.
  std::string header = req.get_header_value("Authorization");
  std::string_view h = text::TrimSpace(header);
  // The scheme is compared without regard to case, with its blank included. "bearer  abc" passes
  // and gives "abc", while "Bearer " is trimmed to six characters, fails the length test and gives
  // an empty token.
  if (h.size() < 7 || !text::EqualFoldASCII(h.substr(0, 7), "Bearer ")) return "";
  return std::string(text::TrimSpace(h.substr(7)));
}

// The device that owns the request's token, or the 401 answer to send.
Device* authenticate(State& state, const httplib::Request& req, Reply& error) {
  // An empty token skips the search and falls through to the "unauthorized" answer. error is
  // written just when the result is null, and the returned pointer leads into the stored device
  // list, so it holds only while that list is neither changed nor unlocked.
  std::string token = bearerToken(req);
  if (!token.empty()) {
    std::string digest = TokenDigest(token);
    for (auto& d : state.stored.devices) {
      // An unpaired device has an empty digest and is passed over here, so its old token is
      // answered as unknown.
      if (d.token_sha256.empty() || d.token_sha256 != digest) continue;
      // A revoked device still has its digest, which is what lets its agent be told "revoked"
      // instead of the general "unauthorized".
      if (d.status == kDeviceRevoked) {
        error = ErrorReply(401, "revoked", "device was disconnected on the website");
        return nullptr;
      }
      return &d;
    }
  }
  error = ErrorReply(401, "unauthorized", "missing or unknown device token");
  return nullptr;
}

// Runs fn(state, device) for an authenticated device under the store's lock.
template <class F>
Reply withDevice(Store& store, const httplib::Request& req, F&& fn) {
  // The whole endpoint runs inside this one locked call, from the token check to the encoding of
  // the answer. The Device reference given to fn must not be kept after fn returns.
  return store.Locked([&](State& state) {
    Reply error;
    Device* device = authenticate(state, req, error);
    // The token is checked before fn looks at the body or the path, so a bad token gives 401 even
    // for a printer or job that does not exist. Both returns must have the same type, so fn has to
    // return a Reply by value.
    if (!device) return error;
    return fn(state, *device);
  });
}

// Adds an agent endpoint: an injected fault first, then fn(req) -> Reply.
// Faults are played here rather than before routing so that the request body
// has been read and logged whatever the answer.
template <class F>
void serve(httplib::Server& srv, Store& store, const Context& stop, std::string_view method, const char* pattern,
           F fn) {
  // The store is captured by reference and must outlive the server, while stop and fn are copied
  // into the handler.
  auto handler = [&store, stop, fn](const httplib::Request& req, httplib::Response& res) {
    // A fault that brings its own answer ends the request here, so fn never runs and the request
    // changes no device, job or payment. withDevice has not taken the lock yet at this point, so a
    // delay does not hold up other requests through it.
    if (auto fault = PlayFault(store, stop, req.path)) return Send(res, *fault);
    Send(res, fn(req));
  };
  // The method names are compared exactly, and whatever is not GET, POST or PUT is registered as
  // DELETE.
  if (method == "GET") srv.Get(pattern, handler);
  else if (method == "POST") srv.Post(pattern, handler);
  else if (method == "PUT") srv.Put(pattern, handler);
  else srv.Delete(pattern, handler);
}

// ---- pairing ----------------------------------------------------------------

Reply pair(Store& store, const httplib::Request& req) {
  // The body is decoded before the lock is taken, since that needs nothing from the store. Finding
  // the code, marking it used and adding the device then happen under one lock, so two requests
  // with the same code cannot both pair.
  PairRequest body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  std::string code(text::TrimSpace(body.code));
  return store.Locked([&](State& state) {
    auto& codes = state.stored.codes;
    // Codes are shown in capitals with a hyphen; people type them any way.
    auto it = std::find_if(codes.begin(), codes.end(),
                           [&](const PairingCode& c) { return !c.used && SamePairingCode(c.code, code); });
    // Unknown, used and empty codes share this answer. It comes before the counter is raised, so a
    // refused attempt uses up no device number.
    if (it == codes.end()) return ErrorReply(422, "bad_code", "pairing code is invalid or already used");

    Device device;
    device.id = ++state.stored.last_ids.device;
    std::string name(text::TrimSpace(body.name));
    // A name that is empty or all blanks is replaced using the new number, so device 3 becomes
    // "Device 3".
    device.name = name.empty() ? "Device " + std::to_string(device.id) : name;
    device.os = body.os;
    device.version = body.version;
    std::string token = NewDeviceToken();
    device.token_sha256 = TokenDigest(token);
    device.token_hint = TokenHint(token);
    device.paired_at = NowText();
    it->used = true;
    it->device_id = device.id;

    // The answer copies the name and settings out of the device, so it has to be built before the
    // next line moves the device into the list.
    PairAnswer answer{token, {device.id, device.name}, state.stored.venue, WireConfig(device)};
    state.stored.devices.push_back(std::move(device));
    return JSONReply(json::Encode(answer));
  });
}

// ---- heartbeat, goodbye, unpair, settings -----------------------------------

Reply heartbeat(Store& store, const httplib::Request& req, State& state, Device& device) {
  HeartbeatRequest body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  // These three are replaced as a whole by each heartbeat, unlike in settings(), where a missing
  // key leaves the old value alone.
  device.os = body.os;
  device.version = body.version;
  device.printers = body.printers;
  device.last_heartbeat = NowText();
  // The body is parsed a second time as a general JSON value, so that the record also keeps keys
  // HeartbeatRequest does not name.
  auto parsed = json::Parse(req.body);
  state.heartbeats.push_back({device.id, store.ElapsedMs(), parsed ? *parsed : json::Value::Object({})});
  // One entry is added per call, so dropping the single oldest one is enough to keep the list
  // within kMaxHeartbeats.
  if (state.heartbeats.size() > kMaxHeartbeats) state.heartbeats.erase(state.heartbeats.begin());
  return JSONReply(json::Encode(HeartbeatAnswer{WireConfig(device), state.stored.printers, state.stored.venue}));
}

// Terminals created through the flat settings keys get their number here, so
// that every terminal the agent sees has one.
void numberTerminals(State& state, Device& device) {
  // An id of 0 marks a terminal without a number. Numbers already given are left alone, so calling
  // this again changes nothing.
  for (auto& t : device.config.payment_terminals)
    if (t.id == 0) t.id = ++state.stored.last_ids.terminal;
}

Reply settings(const httplib::Request& req, State& state, Device& device) {
  SettingsRequest body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  // The checks that can refuse a request come before the first write to the stored settings, so a
  // 422 leaves the device as it was.
  if (body.paper_width && !ValidPaperWidth(*body.paper_width))
    return ErrorReply(422, "invalid", "paper_width must be 58 or 80");
  ServerConfig& config = device.config;
  auto terminal = body.terminal();
  // Clearing wins over the other pay_* keys: when both are sent, the terminals are removed and the
  // changes are not applied.
  if (body.pay_clear.value_or(false)) {
    config.payment_terminals.clear();
  } else if (terminal) {
    // The flat pay_* keys describe the device's first terminal.
    TerminalConfig first = config.payment_terminals.empty() ? TerminalConfig{} : config.payment_terminals[0];
    // The changes go into a copy of the first terminal, which is stored only once it has been
    // accepted. With no terminal yet, the copy starts from the defaults and is added below with id
    // 0.
    if (auto bad = ApplyTerminalChanges(first, *terminal)) return *bad;
    if (config.payment_terminals.empty()) config.payment_terminals.push_back(first);
    else config.payment_terminals[0] = first;
  }
  if (body.printer) config.printer = *body.printer;
  if (body.paper_width) config.paper_width = *body.paper_width;
  if (body.printing_enabled) config.printing_enabled = *body.printing_enabled;
  if (body.payments_enabled) config.payments_enabled = *body.payments_enabled;
  // This has to run before the answer is built, or a terminal created just above would be sent out
  // with id 0.
  numberTerminals(state, device);
  return JSONReply(json::Encode(ConfigAnswer{WireConfig(device)}));
}

// ---- venue printers ---------------------------------------------------------

Reply printersAnswer(State& state, const Device& device, std::optional<VenuePrinter> printer = {}) {
  // The full list goes back after each change, together with the device's settings. printer is a
  // copy, so moving it does not touch the stored entry.
  return JSONReply(json::Encode(PrintersAnswer{std::move(printer), state.stored.printers, WireConfig(device)}));
}

// The result points into the vector and is good until a printer is added or erased.
VenuePrinter* findPrinter(State& state, int64_t id) {
  for (auto& p : state.stored.printers)
    if (p.id == id) return &p;
  return nullptr;
}

Reply addPrinter(const httplib::Request& req, State& state, Device& device) {
  PrinterChanges body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  VenuePrinter printer;
  // Set before the changes are applied, so that a purpose in the request replaces it and a request
  // without one gets a receipt printer.
  printer.purpose = "receipt";
  if (auto bad = ApplyPrinterChanges(printer, body)) return *bad;
  // The number is taken after the changes have been accepted, so a refused printer leaves the
  // counter alone.
  printer.id = ++state.stored.last_ids.printer;
  state.stored.printers.push_back(printer);
  return printersAnswer(state, device, printer);
}

Reply updatePrinter(const httplib::Request& req, State& state, Device& device) {
  PrinterChanges body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  // Printers belong to the venue and are looked up by id alone, so a change made by one device
  // also shows in the list sent to the others.
  VenuePrinter* printer = findPrinter(state, PathID(req));
  if (!printer) return NotFound("printer");
  if (auto bad = ApplyPrinterChanges(*printer, body)) return *bad;
  return printersAnswer(state, device, *printer);
}

Reply deletePrinter(const httplib::Request& req, State& state, Device& device) {
  auto& list = state.stored.printers;
  // erase_if returns how many entries went, and zero means that the id was not in the list. A
  // repeated delete therefore gets the not-found answer.
  auto n = std::erase_if(list, [id = PathID(req)](const VenuePrinter& p) { return p.id == id; });
  if (n == 0) return NotFound("printer");
  return printersAnswer(state, device);
}

// ---- payment terminals ------------------------------------------------------

Reply terminalsAnswer(const Device& device, std::optional<TerminalConfig> terminal = {}) {
  return JSONReply(json::Encode(
      TerminalsAnswer{std::move(terminal), device.config.payment_terminals, WireConfig(device)}));
}

// Terminals belong to one device, so the id of another device's terminal is not found here.
TerminalConfig* findTerminal(Device& device, int64_t id) {
  for (auto& t : device.config.payment_terminals)
    if (t.id == id) return &t;
  return nullptr;
}

Reply addTerminal(const httplib::Request& req, State& state, Device& device) {
  TerminalChanges body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  TerminalConfig terminal;
  if (auto bad = ApplyTerminalChanges(terminal, body)) return *bad;
  // This is the same counter that numberTerminals uses, so terminals made in either way and on any
  // device get different numbers.
  terminal.id = ++state.stored.last_ids.terminal;
  device.config.payment_terminals.push_back(terminal);
  return terminalsAnswer(device, terminal);
}

Reply updateTerminal(const httplib::Request& req, State&, Device& device) {
  TerminalChanges body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  TerminalConfig* terminal = findTerminal(device, PathID(req));
  if (!terminal) return NotFound("payment terminal");
  if (auto bad = ApplyTerminalChanges(*terminal, body)) return *bad;
  return terminalsAnswer(device, *terminal);
}

Reply deleteTerminal(const httplib::Request& req, State&, Device& device) {
  auto n = std::erase_if(device.config.payment_terminals,
                         [id = PathID(req)](const TerminalConfig& t) { return t.id == id; });
  if (n == 0) return NotFound("payment terminal");
  return terminalsAnswer(device);
}

// ---- jobs -------------------------------------------------------------------

// A job handed out stays the device's next job until it is acknowledged, so
// a job whose answer or acknowledgement was lost is offered again: delivery
// is at least once, and "offers" counts the hand-outs.
Reply nextJob(const httplib::Request&, State& state, Device& device) {
  for (auto& q : state.stored.jobs) {
    // Jobs already done or failed are passed over, and the first open one in list order wins. With
    // job 1 offered and job 2 queued, job 1 is returned again and its offers go from 1 to 2, and
    // job 2 waits for the acknowledgement.
    if (q.device_id != device.id || (q.status != kJobQueued && q.status != kJobOffered)) continue;
    q.status = kJobOffered;
    ++q.offers;
    return JSONReply(json::Encode(JobAnswer{q.job}));
  }
  return {204, ""};
}

Reply ackJob(Store& store, const httplib::Request& req, State& state, Device& device) {
  AckRequest body;
  Reply error;
  if (!DecodeBody(req, body, error)) return error;
  // The accepted words are stored as the job's status below. Neither is one that nextJob hands
  // out, so an acknowledged job leaves the queue.
  if (body.status != "done" && body.status != "failed")
    return ErrorReply(422, "invalid", "status must be done or failed");
  int64_t id = PathID(req);
  // The job must belong to the calling device, and another device's job is answered as not found.
  // An earlier acknowledgement is no obstacle: a repeat overwrites the status and adds one more
  // entry to acks.
  auto it = std::find_if(state.stored.jobs.begin(), state.stored.jobs.end(),
                         [&](const QueuedJob& q) { return q.job.id == id && q.device_id == device.id; });
  if (it == state.stored.jobs.end()) return NotFound("job");
  it->status = body.status;
  it->error = body.error;
  it->acked_at = NowText();
  state.stored.acks.push_back({id, device.id, body.status, body.error, it->acked_at, store.ElapsedMs()});
  return kEmptyObject;
}

// ---- payment operations -----------------------------------------------------

// An operation is offered until a result for it has been recorded.
Reply nextOperation(const httplib::Request&, State& state, Device& device) {
  for (auto& q : state.stored.operations) {
    // Whatever is not "reported" is open, so an operation that was offered but has no result yet
    // comes round again, ahead of later ones.
    if (q.device_id != device.id || q.status == "reported") continue;
    q.status = "offered";
    ++q.offers;
    return JSONReply(json::Encode(OperationAnswer{q.operation}));
  }
  return {204, ""};
}

Reply paymentResult(Store& store, const httplib::Request& req, State& state, Device& device) {
  // Operation ids are text such as "op-1", so the captured part of the path is used as it stands
  // and not read as a number. matches[0] is the whole path.
  std::string id = req.matches.size() > 1 ? req.matches[1].str() : "";
  // The parse only checks that the body is a JSON object. Its members are not looked at, and the
  // raw text is what gets stored.
  auto parsed = json::Parse(req.body);
  if (!parsed || parsed->kind != json::Kind::Object)
    return ErrorReply(400, "bad_request", "request body must be a JSON object");
  auto it = std::find_if(state.stored.operations.begin(), state.stored.operations.end(),
                         [&](const QueuedOperation& q) { return q.operation.id == id && q.device_id == device.id; });
  if (it == state.stored.operations.end()) return NotFound("payment operation");
  it->status = "reported";
  // Every report is kept exactly as sent, repeats included: a resent report
  // must be byte for byte the first one.
  state.stored.payment_results.push_back({id, device.id, req.body, NowText(), store.ElapsedMs()});
  return kEmptyObject;
}

}  // namespace

// The handlers keep a reference to store, so it must stay alive as long as srv can serve requests.
void RegisterAgentAPI(httplib::Server& srv, Store& store, const Context& stop) {
  // An endpoint for authenticated devices: fn(req, state, device) -> Reply.
  auto route = [&](std::string_view method, const char* pattern, auto fn) {
    serve(srv, store, stop, method, pattern, [&store, fn](const httplib::Request& req) {
      return withDevice(store, req, [&](State& s, Device& d) { return fn(req, s, d); });
    });
  };
  // Pairing is registered without route() because the caller has no token yet.
  serve(srv, store, stop, "POST", "/api/print-agent/pair", [&store](const httplib::Request& req) { return pair(store, req); });

  route("POST", "/api/print-agent/heartbeat",
        [&store](const auto& req, State& s, Device& d) { return heartbeat(store, req, s, d); });
  // Only the time is noted. The device keeps its token and its status, so it can go on calling
  // afterwards.
  route("POST", "/api/print-agent/goodbye", [](const auto&, State&, Device& d) {
    d.goodbye_at = NowText();
    return kEmptyObject;
  });
  route("POST", "/api/print-agent/unpair", [](const auto&, State&, Device& d) {
    d.status = kDeviceUnpaired;
    // Without a digest, authenticate() passes this device over, so the token stops working from
    // the next request on.
    d.token_sha256.clear();
    return kEmptyObject;
  });
  route("POST", "/api/print-agent/settings", settings);

  route("GET", "/api/print-agent/printers", [](const auto&, State& s, Device& d) { return printersAnswer(s, d); });
  route("POST", "/api/print-agent/printers", addPrinter);
  // The pattern takes digits only, so a path with any other kind of id does not reach the handler.
  route("PUT", R"(/api/print-agent/printers/(\d+))", updatePrinter);
  route("DELETE", R"(/api/print-agent/printers/(\d+))", deletePrinter);

  route("POST", "/api/print-agent/payment-terminals", addTerminal);
  route("PUT", R"(/api/print-agent/payment-terminals/(\d+))", updateTerminal);
  route("DELETE", R"(/api/print-agent/payment-terminals/(\d+))", deleteTerminal);

  route("GET", "/api/print-agent/jobs/next", nextJob);
  route("POST", R"(/api/print-agent/jobs/(\d+)/ack)",
        [&store](const auto& req, State& s, Device& d) { return ackJob(store, req, s, d); });

  route("GET", "/api/payment-agent/operations/next", nextOperation);
  route("POST", R"(/api/payment-agent/operations/([^/]+)/result)",
        [&store](const auto& req, State& s, Device& d) { return paymentResult(store, req, s, d); });
}

}  // namespace vv::sandbox
