#pragma once
#include <httplib.h>

#include "base/context.h"
#include "sandbox/store.h"

namespace vv::sandbox {

// The update manifest and the release file for agents, and the admin
// endpoints that publish a release and set its faults.
void RegisterReleases(httplib::Server& srv, Store& store, const Context& stop);

// Base64 of the public half of the test key the sandbox signs releases with
// (publish with "sign": true); an agent built with it as its update key
// checks those signatures.
std::string SigningPublicKey();

}  // namespace vv::sandbox
