/*
 * Separates the printer requests at the start of a byte stream from the job that follows, however
 * the stream is cut into chunks. Incomplete requests wait in pending_; the first other byte
 * sequence sets inJob_, and from then on everything is job data. Call Finish when the stream ends,
 * or held bytes are lost.
 */
#include "printer/status_requests.h"

#include <optional>

namespace vv::printer {
namespace {

// Requests are three bytes: a two-byte command and its n.
constexpr std::string_view kStatusCommand = "\x10\x04";
constexpr std::string_view kInfoCommand = "\x1D\x49";

std::optional<PrinterRequest::Kind> kindOf(std::string_view command) {
  if (command == kStatusCommand) return PrinterRequest::Kind::Status;
  if (command == kInfoCommand) return PrinterRequest::Kind::Info;
  return std::nullopt;
}

// An empty rest counts as a possible start, so a chunk ending on a request boundary does not begin
// the job.
bool startsARequest(std::string_view rest) {
  return rest.size() < 3 && (kStatusCommand.starts_with(rest) || kInfoCommand.starts_with(rest));
}

}  // namespace

std::vector<PrinterRequest> StatusRequests::TakeRequests(std::string_view chunk, std::string& job) {
  std::vector<PrinterRequest> requests;
  if (inJob_) {
    job += chunk;
    return requests;
  }
  pending_ += chunk;
  size_t at = 0;
  while (pending_.size() - at >= 3) {
    auto kind = kindOf(std::string_view(pending_).substr(at, 2));
    if (!kind) break;
    requests.push_back({*kind, static_cast<uint8_t>(pending_[at + 2])});
    at += 3;
  }
  // After 10 04 01 10, request 1 is returned and the last 10 is held; if 1B follows, both bytes go
  // to the job.
  std::string_view rest = std::string_view(pending_).substr(at);
  // Still possibly the start of a request: wait for more.
  if (!startsARequest(rest)) {
    inJob_ = true;
    job += rest;
    pending_.clear();
  } else {
    pending_ = std::string(rest);
  }
  return requests;
}

std::vector<uint8_t> StatusRequests::Take(std::string_view chunk, std::string& job) {
  std::vector<uint8_t> status;
  for (const auto& r : TakeRequests(chunk, job))
    if (r.kind == PrinterRequest::Kind::Status) status.push_back(r.n);
  return status;
}

void StatusRequests::Finish(std::string& job) {
  job += pending_;
  pending_.clear();
}

}  // namespace vv::printer
