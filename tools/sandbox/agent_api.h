#pragma once
#include <httplib.h>

#include "sandbox/store.h"

namespace vv::sandbox {

// Adds the endpoints agents call under /api/print-agent/ and /api/payment-agent/.
void RegisterAgentAPI(httplib::Server& srv, Store& store);

}  // namespace vv::sandbox
