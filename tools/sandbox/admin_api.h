#pragma once
#include <httplib.h>

#include "sandbox/store.h"

namespace vv::sandbox {

// Adds the operator's JSON endpoints under /admin/api/.
void RegisterAdminAPI(httplib::Server& srv, Store& store);

}  // namespace vv::sandbox
