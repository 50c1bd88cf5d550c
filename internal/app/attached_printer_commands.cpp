// Printers plugged into this computer: the list the Printers tab shows while
// it is open, and setting one up so that it prints.
#include "agent/attached_setup.h"
#include "app/app.h"
#include "base/text.h"
#include "printer/queue_setup.h"

namespace vv::app {
namespace {

// The administrator's commands as a result's detail: one a line.
Error adminCommands(const std::string& uri = "", const std::string& queue = "") {
  std::string lines;
  for (const auto& command : printer::AdminCommands(uri, queue)) lines += (lines.empty() ? "" : "\n") + command;
  return Error::New(lines);
}

}  // namespace

// Ask hands start to one caller at a time, and that caller must see to it that Finish runs, or no
// later call would start a discovery again. The others just read the last result.
AttachedPrintersResult App::AttachedPrinters() {
  auto [found, start] = attached_.Ask();
  if (start) tasks_.Go([this] { attached_.Finish(printer::FindAttached(life())); });
  if (found.error) {
    if (found.error->Is(printer::ErrNotAllowed()))
      return {.Error = "not_allowed", .Detail = adminCommands().Message()};
    return {.Error = "discovery_failed", .Detail = found.error->Message()};
  }
  // Searching is true only until the first discovery has ended. Later ones run behind the list
  // already shown, because finished is never set back.
  AttachedPrintersResult r{.OK = true, .Searching = !found.finished};
  for (const auto& p : found.printers)
    r.Printers.push_back({.URI = p.uri, .Name = printer::AttachedName(p), .Maker = p.maker, .Model = p.model});
  return r;
}

CommandResult App::SetupPrinter(const std::string& uri, const std::string& name) {
  // The last discovery's list may still be empty here, when setup is asked for before one has
  // ended.
  auto plan = agent::PlanSetup(life(), uri, name, attached_.Last());
  if (!plan) {
    if (plan.error().Is(agent::ErrBadDevice())) return fail("bad_device", &plan.error());
    if (plan.error().Is(agent::ErrBadQueueName())) return fail("bad_name", &plan.error());
    return fail("setup_failed", &plan.error());
  }
  auto checked = agent::SetUp(life(), *plan);
  if (!checked) {
    if (checked.error().Is(printer::ErrNotAllowed())) {
      // The plan's own device and queue go into the commands, so that the administrator creates
      // the very queue that was refused here.
      Error commands = adminCommands(plan->uri, plan->queue);
      return fail("not_allowed", &commands);
    }
    log_.Logf("set up printer {}: {}", text::Quote(plan->uri), checked.error().Message());
    return fail("setup_failed", &checked.error());
  }
  log_.Logf("set up printer {} as {}: {}", text::Quote(plan->uri), text::Quote(plan->queue), printer::Describe(*checked));
  // The cached list would offer the device until another discovery replaced it, so it is taken out
  // at once.
  attached_.Forget(plan->uri);
  wake();
  return ok(plan->queue);
}

}  // namespace vv::app
