#pragma once
// Printers plugged into this computer (USB, serial or parallel port) that
// have no print queue yet, found by the printing system's device discovery.
// Discovery runs the scheduler's backends and takes seconds: never call it
// where an answer is needed at once.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::printer {

// How long the scheduler waits for its backends to report. A backend that
// has not answered by then is left out; the others are kept.
inline constexpr std::chrono::seconds kDiscoveryWait{3};
// The whole discovery, connecting included, ends by then.
inline constexpr std::chrono::seconds kDiscoveryLimit{10};

// The kinds of device offered: printers on a port of this computer.
inline constexpr std::string_view kAttachedSchemes = "usb,serial,parallel";

struct AttachedPrinter {
  std::string uri;   // the device URI the queue is set up with
  std::string maker, model;  // from the device ID, else empty
  std::string info;  // the backend's description of the device
};

// Maker and model from an IEEE 1284 device ID ("MFG:EPSON;MDL:TM-T20III;"),
// keys matched in any letter case, long forms (MANUFACTURER, MODEL) too.
struct MakerModel {
  std::string maker, model;
};
MakerModel ParseDeviceID(std::string_view id);
// Maker and model as a USB device URI names them
// ("usb://MAKER/MODEL?serial=..."); other schemes name none.
MakerModel MakerModelFromURI(const std::string& uri);

// What a person is shown for the device: maker and model, else the
// backend's description, else the URI.
std::string AttachedName(const AttachedPrinter& p);

// The attached printers that no queue of the scheduler uses yet, in the
// order the scheduler reported them. ErrNotAllowed when this user may not
// ask for the devices.
Result<std::vector<AttachedPrinter>> FindAttached(const Context& ctx);

}  // namespace vv::printer
