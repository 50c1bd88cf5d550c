#pragma once
// For tests: a DNS-SD client that answers with the records it is given, or
// fails, and remembers which service types it was asked for.
#include <optional>
#include <string>
#include <vector>

#include "printer/dnssd.h"

namespace vv::printer {

class FakeDnsSd : public DnsSdClient {
 public:
  std::vector<ServiceRecord> records;
  std::optional<std::string> failure;
  std::vector<std::string> asked;

  Result<std::vector<ServiceRecord>> Browse(const Context&, std::string_view type) override {
    asked.emplace_back(type);
    if (failure) return Fail(*failure);
    return records;
  }
};

}  // namespace vv::printer
