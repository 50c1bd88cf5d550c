#pragma once
// An adapter that picks the real one at every call, so a terminal edited in
// the window or synchronised from the server, and a change of the
// simulation switch, take effect at the next payment without a restart.
#include "base/log.h"
#include "payment/adapter.h"

namespace vv::payment {

class DynamicAdapter : public Adapter {
 public:
  DynamicAdapter() = default;
  explicit DynamicAdapter(vv::Logger* logger) : Logger(logger) {}

  vv::Logger* Logger = nullptr;  // optional; handed to the selected adapter

  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;
};

}  // namespace vv::payment
