#pragma once
// Who this device is: version and User-Agent texts, the paired test, and
// forgetting a pairing.
#include <string>

#include "base/error.h"
#include "config/config.h"

namespace vv::agent {

// The agent's version text: "dev" until the program sets it at start.
std::string Version();
void SetVersion(std::string v);

// Operating-system word sent as "os" at pairing and heartbeat and in the
// User-Agent: "macos" on Apple systems, "linux" here.
const char* OSWord();
// Processor word: "amd64" or "arm64".
const char* ArchWord();
// "VedaduVevad/<version> (<os>; <arch>)"
std::string UserAgent();

// "agent is not paired"
const Error& ErrNotPaired();

// Paired: a configuration with a device number and a server, and a valid
// device token in the store.
bool IsPaired(const config::Config* cfg);

// The same test for the window's state, which is built on every change and
// every few seconds: the token file is read every time, but the keychain's
// tool (a process that may wait on the desktop's secret service) runs at
// most once for each pairing the configuration names (device number and
// server) and again after this process stored or deleted the token.
bool ShowsPaired(const config::Config* cfg);

// Deletes the device token and clears the device fields of the
// configuration. Server, paper width, network printers, preferences and
// payment terminals stay. Errors are ignored.
void forget();

}  // namespace vv::agent
