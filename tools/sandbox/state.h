#pragma once
// Everything the sandbox knows. `Stored` survives a restart when a state file
// is given; heartbeats, the request log and injected faults live only in memory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "sandbox/wire.h"

namespace vv::sandbox {

struct PairingCode {
  std::string code;
  bool used = false;
  int64_t device_id = 0;  // the device that used it
  std::string created_at;

  static auto jsonFields() {
    using T = PairingCode;
    return std::tuple{json::F("code", &T::code), json::F("used", &T::used),
                      json::F("device_id", &T::device_id, json::OmitEmpty),
                      json::F("created_at", &T::created_at)};
  }
};

inline constexpr const char* kDeviceActive = "active";
inline constexpr const char* kDeviceRevoked = "revoked";
inline constexpr const char* kDeviceUnpaired = "unpaired";

struct Device {
  int64_t id = 0;
  std::string name, os, version;
  std::string status = kDeviceActive;
  // Only a digest of the token is kept; the token itself is shown once, in
  // the pairing answer.
  std::string token_sha256;
  std::string token_hint;  // prefix and last characters, for telling devices apart
  std::string paired_at, last_heartbeat, goodbye_at;
  std::vector<std::string> printers;  // as reported by the last heartbeat
  ServerConfig config;

  static auto jsonFields() {
    using T = Device;
    return std::tuple{json::F("id", &T::id),
                      json::F("name", &T::name),
                      json::F("os", &T::os),
                      json::F("version", &T::version),
                      json::F("status", &T::status),
                      json::F("token_sha256", &T::token_sha256),
                      json::F("token_hint", &T::token_hint),
                      json::F("paired_at", &T::paired_at),
                      json::F("last_heartbeat", &T::last_heartbeat),
                      json::F("goodbye_at", &T::goodbye_at),
                      json::F("printers", &T::printers),
                      json::F("config", &T::config)};
  }
};

inline constexpr const char* kJobQueued = "queued";
inline constexpr const char* kJobOffered = "offered";

struct QueuedJob {
  int64_t device_id = 0;
  std::string status = kJobQueued;  // queued, offered, done or failed
  int offers = 0;                   // how many times it was handed out
  std::string error;                // from the last failed acknowledgement
  std::string created_at, acked_at;
  Job job;

  static auto jsonFields() {
    using T = QueuedJob;
    return std::tuple{json::F("device_id", &T::device_id), json::F("status", &T::status),
                      json::F("offers", &T::offers),       json::F("error", &T::error),
                      json::F("created_at", &T::created_at), json::F("acked_at", &T::acked_at),
                      json::F("job", &T::job)};
  }
};

struct QueuedOperation {
  int64_t device_id = 0;
  std::string status = "pending";  // pending, offered or reported
  int offers = 0;
  int attempts = 1;
  std::string created_at;
  PaymentOperation operation;

  static auto jsonFields() {
    using T = QueuedOperation;
    return std::tuple{json::F("device_id", &T::device_id), json::F("status", &T::status),
                      json::F("offers", &T::offers), json::F("attempts", &T::attempts),
                      json::F("created_at", &T::created_at), json::F("operation", &T::operation)};
  }
};

struct AckRecord {
  int64_t job_id = 0;
  int64_t device_id = 0;
  std::string status, error;
  std::string at;
  int64_t at_ms = 0;

  static auto jsonFields() {
    using T = AckRecord;
    return std::tuple{json::F("job_id", &T::job_id), json::F("device_id", &T::device_id),
                      json::F("status", &T::status), json::F("error", &T::error),
                      json::F("at", &T::at),         json::F("at_ms", &T::at_ms)};
  }
};

// One payment report, its body kept byte for byte as the agent sent it.
struct PaymentResultRecord {
  std::string operation_id;
  int64_t device_id = 0;
  std::string body;
  std::string at;
  int64_t at_ms = 0;

  static auto jsonFields() {
    using T = PaymentResultRecord;
    return std::tuple{json::F("operation_id", &T::operation_id), json::F("device_id", &T::device_id),
                      json::F("body", &T::body), json::F("at", &T::at), json::F("at_ms", &T::at_ms)};
  }
};

struct HeartbeatRecord {
  int64_t device_id = 0;
  int64_t at_ms = 0;
  json::Value body;

  static auto jsonFields() {
    using T = HeartbeatRecord;
    return std::tuple{json::F("device_id", &T::device_id), json::F("at_ms", &T::at_ms),
                      json::F("body", &T::body)};
  }
};

struct RequestRecord {
  std::string method, path;
  int status = 0;
  int64_t at_ms = 0;
  std::string body;

  static auto jsonFields() {
    using T = RequestRecord;
    return std::tuple{json::F("method", &T::method), json::F("path", &T::path),
                      json::F("status", &T::status), json::F("at_ms", &T::at_ms),
                      json::F("body", &T::body)};
  }
};

// An injected fault: the next `remaining` agent requests whose path starts
// with path_prefix wait delay_ms, then answer status (0: answer normally).
struct FaultRule {
  int64_t id = 0;
  std::string path_prefix;
  int status = 0;
  int delay_ms = 0;
  int remaining = 1;

  static auto jsonFields() {
    using T = FaultRule;
    return std::tuple{json::F("id", &T::id), json::F("path_prefix", &T::path_prefix),
                      json::F("status", &T::status), json::F("delay_ms", &T::delay_ms),
                      json::F("remaining", &T::remaining)};
  }
};

struct Counters {
  int64_t device = 0, job = 0, operation = 0, printer = 0, terminal = 0, order = 1000;

  static auto jsonFields() {
    using T = Counters;
    return std::tuple{json::F("device", &T::device),       json::F("job", &T::job),
                      json::F("operation", &T::operation), json::F("printer", &T::printer),
                      json::F("terminal", &T::terminal),   json::F("order", &T::order)};
  }
};

struct Stored {
  Venue venue;
  std::vector<VenuePrinter> printers;
  std::vector<PairingCode> codes;
  std::vector<Device> devices;
  std::vector<QueuedJob> jobs;
  std::vector<QueuedOperation> operations;
  std::vector<AckRecord> acks;
  std::vector<PaymentResultRecord> payment_results;
  Counters last_ids;

  static auto jsonFields() {
    using T = Stored;
    return std::tuple{json::F("venue", &T::venue),
                      json::F("printers", &T::printers),
                      json::F("codes", &T::codes),
                      json::F("devices", &T::devices),
                      json::F("jobs", &T::jobs),
                      json::F("operations", &T::operations),
                      json::F("acks", &T::acks),
                      json::F("payment_results", &T::payment_results),
                      json::F("last_ids", &T::last_ids)};
  }
};

// The release the update manifest offers. Its file is kept in memory only.
struct PublishedRelease {
  std::string version, channel, name, notes;
  std::string filename, platform, arch;
  int64_t size = 0;
  std::string digest;  // Base64 SHA-256 of the file
  std::string published_at;
  // Signed with the sandbox's test key (releases.h) over the text agents
  // check (update::SignedText).
  bool sign = false;
  // Faults: the manifest names a digest of other bytes; the next
  // drop_downloads downloads end halfway. The manifest may also say another
  // version than the file holds, give the digest in hex, sign another
  // version, or give an address without a file name; downloads may be
  // served at rate bytes a second.
  bool wrong_digest = false;
  int drop_downloads = 0;
  std::string manifest_version, signed_version;
  bool hex_digest = false, unnamed_url = false;
  int64_t rate = 0;
  int64_t downloads = 0;  // started

  static auto jsonFields() {
    using T = PublishedRelease;
    return std::tuple{json::F("version", &T::version),   json::F("channel", &T::channel),
                      json::F("name", &T::name),         json::F("notes", &T::notes),
                      json::F("filename", &T::filename), json::F("platform", &T::platform),
                      json::F("arch", &T::arch),         json::F("size", &T::size),
                      json::F("digest", &T::digest),     json::F("published_at", &T::published_at),
                      json::F("sign", &T::sign),         json::F("wrong_digest", &T::wrong_digest),
                      json::F("drop_downloads", &T::drop_downloads),
                      json::F("manifest_version", &T::manifest_version),
                      json::F("signed_version", &T::signed_version), json::F("hex_digest", &T::hex_digest),
                      json::F("unnamed_url", &T::unnamed_url), json::F("rate", &T::rate),
                      json::F("downloads", &T::downloads)};
  }
};

// The in-memory logs are bounded so that a sandbox left running for days
// does not grow without end; the oldest entries fall off.
inline constexpr size_t kMaxRequests = 2000;
inline constexpr size_t kMaxHeartbeats = 1000;

struct State {
  Stored stored;
  std::vector<HeartbeatRecord> heartbeats;
  std::vector<RequestRecord> requests;
  std::vector<FaultRule> faults;
  // Counts the clearings of the faults: a request still waiting out a delay
  // goes on when they are cleared.
  uint64_t faults_cleared = 0;
  int64_t last_fault_id = 0;
  std::optional<PublishedRelease> release;
  std::shared_ptr<const std::string> release_file;
};

}  // namespace vv::sandbox
