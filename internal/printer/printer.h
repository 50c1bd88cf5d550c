#pragma once
// Printers the agent can use and how bytes reach them. A printer is named by
// one string everywhere: a queue of the printing system (CUPS) exactly as it
// reports it, or "tcp://" and a canonical network address ("host:port", an
// IPv6 host in brackets) for a receipt printer that takes raw ESC/POS over
// TCP. Nothing is kept here: the configured network addresses belong to the
// configuration and are passed in.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

inline constexpr std::string_view kTCPPrefix = "tcp://";
inline constexpr std::string_view kDefaultPort = "9100";

// The system's queues, then the configured network printers ("tcp://..."),
// each once, in the order first seen. Built afresh on every call.
std::vector<std::string> List(const std::vector<std::string>& networkAddrs,
                              const Context& ctx = Context::Background());

// True for queues that are not receipt printers (PDF writers, fax, ...).
bool IsVirtual(std::string_view name);

// "host:port" with the port in plain decimal (9100 when none is given) and an
// IPv6 host in brackets; a leading "tcp://" is accepted. Fails with
// "invalid address %q" or "invalid port %q".
Result<std::string> NormalizeNetworkAddr(std::string_view addr);

// Adds the address of every "tcp://" name that is not yet known. Returns the
// new list and whether anything was added.
std::pair<std::vector<std::string>, bool> EnsureNetworkKnown(const std::vector<std::string>& known,
                                                             const std::vector<std::string>& names);

// Sends finished ESC/POS bytes to the named printer. A network printer need
// not be configured, and is asked for its status first (see PrintNetwork);
// a queue must be one that List reports. ctx ends a connect or the printing
// system's tools early.
Result<> Print(std::string_view name, std::string_view data, const std::vector<std::string>& networkAddrs,
               const Context& ctx = Context::Background());

}  // namespace vv::printer
