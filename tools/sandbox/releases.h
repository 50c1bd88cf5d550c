#pragma once
#include <httplib.h>

#include "base/context.h"
#include "sandbox/store.h"

namespace vv::sandbox {

// The update manifest and the release file for agents, and the admin
// endpoints that publish a release and set its faults.
void RegisterReleases(httplib::Server& srv, Store& store, const Context& stop);

}  // namespace vv::sandbox
