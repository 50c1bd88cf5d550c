#pragma once
// Card payments inside the agent loop: each run opens the payment journal,
// builds a payment runner over the run's client, lets it re-send the
// outcomes an earlier run left unaccepted, hands it every second idle turn,
// records its outcomes in the state record, prints slips on the default
// printer, and closes the journal when the run ends.
#include <string>

#include "agent/runner.h"
#include "base/error.h"
#include "base/log.h"

namespace vv::agent {

// The factory to install as Runner::payments. Its error ("payment journal:
// ..." or the application directory's) ends the run at start.
Runner::PaymentFactory PaymentFactory(Logger& log);

// Prints a payment slip on the configured default printer: nothing when
// "pay_no_slip" is set, "no receipt printer" when none is chosen.
Result<> PrintSlip(const Context& ctx, const std::string& text);

}  // namespace vv::agent
