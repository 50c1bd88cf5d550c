#pragma once
// Setting up a printer plugged into this computer: choosing its queue's
// name, creating the raw queue, and checking it as the window's Check button
// checks a network printer, so that the printer lists show who it is.
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "printer/attached.h"
#include "printer/identity.h"

namespace vv::agent {

// The device URI is not one of a printer on a port of this computer.
const Error& ErrBadDevice();
// The requested queue name is not valid or is taken.
const Error& ErrBadQueueName();

struct SetupPlan {
  std::string uri;
  std::string queue;     // the queue's name
  std::string maker, model;
  std::string info;      // the queue's description: maker and model
  bool existing = false;  // the device has this queue already
};

// Whether uri names a printer on a port of this computer and name (when
// given) is a valid queue name: ErrBadDevice or ErrBadQueueName otherwise.
Result<> CheckSetupRequest(std::string_view uri, std::string_view name);

// What setting up the device at uri will do (CheckSetupRequest first). name is the wanted queue name;
// empty: made from the model (found: what discovery reported, to read the
// model from; a USB URI names it too), unique among the queues.
Result<SetupPlan> PlanSetup(const Context& ctx, std::string_view uri, std::string_view name,
                            const std::vector<printer::AttachedPrinter>& found);

// Creates the planned queue (unless it exists) and checks it: enabled and
// accepting jobs is "ready". What the check found is kept in the process's
// printer health under the queue's name. printer::ErrNotAllowed when this
// user may not add printers.
Result<printer::PrinterIdentity> SetUp(const Context& ctx, const SetupPlan& plan);

}  // namespace vv::agent
