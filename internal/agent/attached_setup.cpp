/*
 * Turns a device URI and an optional wanted name into a print queue in two steps. PlanSetup checks
 * the request, lists the queues and fills a SetupPlan; SetUp then carries that plan out and
 * records the condition it finds. The plan is all that passes between them, so the queues may have
 * changed by the time SetUp runs, and it lists them again.
 */
#include "agent/attached_setup.h"

#include <algorithm>

#include "base/text.h"
#include "printer/health.h"
#include "printer/queue_setup.h"

namespace vv::agent {
const Error& ErrBadDevice() {
  static const Error e = Error::Sentinel("not a printer plugged into this computer");
  return e;
}

const Error& ErrBadQueueName() {
  static const Error e = Error::Sentinel("invalid printer name");
  return e;
}

// Both texts are trimmed before they are judged. An empty name passes, because PlanSetup then
// makes one up.
Result<> CheckSetupRequest(std::string_view uriText, std::string_view nameText) {
  std::string uri(text::TrimSpace(uriText)), wanted(text::TrimSpace(nameText));
  if (!printer::AttachedURI(uri)) return Fail(Error::WrapWith(ErrBadDevice(), "not a printer plugged into this computer: " + text::Quote(uri)));
  if (!wanted.empty() && !printer::ValidQueueName(wanted))
    return Fail(Error::WrapWith(ErrBadQueueName(), "invalid printer name " + text::Quote(wanted) +
                                                       ": use letters, digits, \"_\", \"-\" and \".\""));
  return {};
}

Result<SetupPlan> PlanSetup(const Context& ctx, std::string_view uriText, std::string_view nameText,
                            const std::vector<printer::AttachedPrinter>& found) {
  if (auto checked = CheckSetupRequest(uriText, nameText); !checked) return Fail(checked.error());
  std::string uri(text::TrimSpace(uriText)), wanted(text::TrimSpace(nameText));
  auto queues = printer::QueueDevices(ctx);
  if (!queues) return Fail(queues.error());

  SetupPlan plan{.uri = uri};
  printer::MakerModel mm = printer::MakerModelFromURI(uri);
  // What discovery reported wins over what the URI says, and it replaces maker and model as a
  // pair: a device with only a model leaves the maker empty.
  const auto device = std::find_if(found.begin(), found.end(), [&](const auto& p) { return p.uri == uri; });
  if (device != found.end() && (!device->maker.empty() || !device->model.empty()))
    mm = {device->maker, device->model};
  plan.maker = mm.maker;
  plan.model = mm.model;
  plan.info = printer::ModelName(mm.maker, mm.model);
  if (plan.info.empty() && device != found.end()) plan.info = printer::AttachedName(*device);

  // A device that has a queue keeps it, and a wanted name is then ignored rather than refused.
  if (auto same = std::find_if(queues->begin(), queues->end(), [&](const auto& q) { return q.deviceURI == uri; });
      same != queues->end()) {
    plan.queue = same->name;
    plan.existing = true;
    return plan;
  }
  std::vector<std::string> names;
  for (const auto& q : *queues) names.push_back(q.name);
  if (wanted.empty()) {
    plan.queue = printer::QueueNameFor(plan.info, names);
  } else if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return text::EqualFoldASCII(n, wanted); })) {
    return Fail(Error::WrapWith(ErrBadQueueName(), "a printer named " + text::Quote(wanted) + " exists already"));
  } else {
    plan.queue = wanted;
  }
  return plan;
}

Result<printer::PrinterIdentity> SetUp(const Context& ctx, const SetupPlan& plan) {
  if (!plan.existing) {
    if (auto added = printer::AddRawQueue(ctx, plan.uri, plan.queue, plan.info); !added) return Fail(added.error());
  }
  // Listed afresh even after a successful add, since the queue's enabled and accepting flags come
  // from this list.
  auto queues = printer::QueueDevices(ctx);
  if (!queues) return Fail(queues.error());
  auto queue = std::find_if(queues->begin(), queues->end(), [&](const auto& q) { return q.name == plan.queue; });
  if (queue == queues->end()) return Fail("the printing system does not list the queue " + text::Quote(plan.queue));
  // A raw queue reports nothing about paper or cover: ready means the
  // scheduler takes jobs for it and sends them on.
  auto condition = queue->enabled && queue->accepting ? printer::Condition::OK : printer::Condition::Error;
  // Recorded for a stopped queue too: SetUp then still succeeds, with Error as the condition.
  printer::ProcessHealth().RecordCheck(plan.queue, condition, plan.maker, plan.model);
  return printer::PrinterIdentity{.condition = condition, .maker = plan.maker, .model = plan.model};
}

}  // namespace vv::agent
