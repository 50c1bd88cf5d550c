#pragma once
#include <httplib.h>

namespace vv::sandbox {

// Serves the operator's page at "/".
void RegisterAdminPage(httplib::Server& srv);

}  // namespace vv::sandbox
