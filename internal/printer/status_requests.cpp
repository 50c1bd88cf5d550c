#include "printer/status_requests.h"

namespace vv::printer {

std::vector<uint8_t> StatusRequests::Take(std::string_view chunk, std::string& job) {
  std::vector<uint8_t> requests;
  if (inJob_) {
    job += chunk;
    return requests;
  }
  pending_ += chunk;
  size_t at = 0;
  while (pending_.size() - at >= 3 && pending_[at] == '\x10' && pending_[at + 1] == '\x04') {
    requests.push_back(static_cast<uint8_t>(pending_[at + 2]));
    at += 3;
  }
  std::string_view rest = std::string_view(pending_).substr(at);
  // Still possibly the start of a request ("\x10" or "\x10\x04"): wait for more.
  bool partial = rest.size() < 3 && std::string_view("\x10\x04").starts_with(rest);
  if (!partial) {
    inJob_ = true;
    job += rest;
    pending_.clear();
  } else {
    pending_ = std::string(rest);
  }
  return requests;
}

void StatusRequests::Finish(std::string& job) {
  job += pending_;
  pending_.clear();
}

}  // namespace vv::printer
