// Decoding the server's answers (heartbeat, pairing, printer and terminal
// lists, print jobs with their raw documents, payment operations) from
// arbitrary bytes. Whatever decodes must encode to text that decodes again to
// the same record.
#include <string>

#include "api/wire.h"
#include "check.h"

namespace {

template <class T>
void roundTrip(std::string_view in) {
  auto first = vv::json::Decode<T>(in);
  if (!first) {
    FUZZ_CHECK(!first.error().Message().empty());
    return;
  }
  std::string encoded = vv::json::Encode(*first);
  auto second = vv::json::Decode<T>(encoded);
  FUZZ_CHECK(second.has_value());
  FUZZ_CHECK(vv::json::Encode(*second) == encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);
  roundTrip<vv::api::HeartbeatResponse>(in);
  roundTrip<vv::api::PairResponse>(in);
  roundTrip<vv::api::PrintersResponse>(in);
  roundTrip<vv::api::PaymentTerminalsResponse>(in);
  roundTrip<vv::api::PaymentOperation>(in);
  roundTrip<vv::api::Job>(in);
  return 0;
}
