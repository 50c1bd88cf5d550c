/*
 * Passes each call on to a fresh selection, so Pay and a later GetStatus may reach different
 * adapters.
 */
#include "payment/dynamic.h"

#include "payment/select.h"

namespace vv::payment {

Reply DynamicAdapter::GetStatus(const Context& ctx, const Request& req) {
  return SelectAdapter(Logger)->GetStatus(ctx, req);
}

Reply DynamicAdapter::Pay(const Context& ctx, const Request& req) { return SelectAdapter(Logger)->Pay(ctx, req); }

}  // namespace vv::payment
