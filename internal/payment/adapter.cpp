/*
 * Builds the "unknown" replies adapters give when there is no real outcome, and the stub whose two
 * calls both answer with the same not-configured reply.
 */
#include "payment/adapter.h"

namespace vv::payment {

const Error& ErrAdapterNotConfigured() {
  // Built once on first use, so callers share one sentinel to compare with Is.
  static const Error e = Error::Sentinel("payment adapter not configured");
  return e;
}

Reply unknownReply(std::string resultCode, std::string message, std::optional<Error> error) {
  Result r;
  r.Status = kUnknown;
  r.ResultCode = std::move(resultCode);
  r.ResultMessage = std::move(message);
  return {std::move(r), std::move(error)};
}

namespace {

Reply notConfigured() {
  return unknownReply("ADAPTER_NOT_CONFIGURED", "Payment terminal (ECR) is not connected", ErrAdapterNotConfigured());
}

}  // namespace

Reply StubAdapter::GetStatus(const Context&, const Request&) { return notConfigured(); }
Reply StubAdapter::Pay(const Context&, const Request&) { return notConfigured(); }

}  // namespace vv::payment
