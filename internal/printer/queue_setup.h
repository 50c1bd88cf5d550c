#pragma once
// Setting up a print queue for a printer plugged into this computer: a raw
// queue (no driver, no filter: the agent sends finished ESC/POS), created by
// an IPP request to the scheduler, never by running its tools. Queue names
// are checked here so that one can never read as an option or a path.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

// The scheduler answers an administrative request within seconds; a
// request still waiting after this is given up.
inline constexpr std::chrono::seconds kSetupLimit{30};
// The group whose members may add printers on Debian-like systems.
inline constexpr std::string_view kAdminGroup = "lpadmin";
// A queue name made from a model is cut to this length.
inline constexpr size_t kMaxQueueName = 64;

// "this user may not add printers"
const Error& ErrNotAllowed();

// 1 to 127 ASCII letters, digits, "_", "-" and ".", not beginning with "-"
// or ".".
bool ValidQueueName(std::string_view name);
// A device URI of a printer on a port of this computer: "usb:", "serial:"
// or "parallel:", printable ASCII without spaces or quotes.
bool AttachedURI(std::string_view uri);
// A valid queue name made from text ("EPSON TM-T20III" gives
// "EPSON_TM-T20III"), "Receipt_Printer" when nothing of it is usable, with
// "_2", "_3"... added until it differs from every name in taken (letter
// case ignored, as the scheduler compares names).
std::string QueueNameFor(std::string_view text, const std::vector<std::string>& taken);

// A queue as the scheduler describes it.
struct QueueDevice {
  std::string name;
  std::string deviceURI;
  bool enabled = false;    // not stopped
  bool accepting = false;  // takes new jobs
};
// The scheduler's own queues (not those it found on the network).
Result<std::vector<QueueDevice>> QueueDevices(const Context& ctx);

// Creates the raw queue name for the device at uri, enabled and accepting
// jobs, described as info. ErrNotAllowed when this user may not; never asks
// for a password.
Result<> AddRawQueue(const Context& ctx, const std::string& uri, const std::string& name, const std::string& info);

// The commands an administrator can run instead: the one that sets up this
// printer (when uri and name are given), then the one that lets this user
// add printers.
std::vector<std::string> AdminCommands(const std::string& uri = "", const std::string& name = "");

}  // namespace vv::printer
