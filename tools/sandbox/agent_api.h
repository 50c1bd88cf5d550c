#pragma once
#include <httplib.h>

#include "base/context.h"
#include "sandbox/store.h"

namespace vv::sandbox {

// Adds the endpoints agents call under /api/print-agent/ and /api/payment-agent/.
// Injected faults are played before each request is served; stop cuts their
// delays short when the server shuts down.
void RegisterAgentAPI(httplib::Server& srv, Store& store, const Context& stop);

}  // namespace vv::sandbox
