#pragma once
// Takes card-payment operations from the server one at a time, runs each on
// the terminal, and reports the outcome. Every step is written to the
// journal before the next one is taken, so that a crash or a quit never
// charges a card twice and never loses an outcome: only an operation the
// journal holds as "received" is ever paid, the move to "pay_started" is
// committed before the terminal is asked, and at every start the outcomes
// the server has not accepted yet are sent again.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/client.h"
#include "api/wire.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/log.h"
#include "payjournal/journal.h"
#include "payment/adapter.h"

namespace vv::payment {

// A report of one operation takes at most this long, also while the agent
// is shutting down.
inline constexpr auto kReportLimit = std::chrono::seconds(20);
// While the agent runs, outcomes whose report failed are sent again: first
// after kResendFirst, the wait doubling after every failed round up to
// kResendMax.
inline constexpr auto kResendFirst = std::chrono::minutes(1);
inline constexpr auto kResendMax = std::chrono::minutes(15);

// Told of every outcome this run produced: operation id, status, amount in
// minor units, currency, result message, time.
using PayCallback = std::function<void(const std::string& operationID, const std::string& status,
                                       int64_t amountCents, const std::string& currency,
                                       const std::string& message, WallTime at)>;
// Prints the slip text of an approved payment; ctx is the runner's.
using SlipPrinterFunc = std::function<vv::Result<>(const Context& ctx, const std::string& slipText)>;

class Runner {
 public:
  Runner(api::Client client, payjournal::Journal* journal) : Client(std::move(client)), Journal(journal) {}

  api::Client Client;                  // required
  payjournal::Journal* Journal;        // required, open
  std::shared_ptr<payment::Adapter> Adapter;  // optional: serves every operation when set
  vv::Logger* Logger = nullptr;        // optional
  PayCallback OnPay;                   // optional
  SlipPrinterFunc SlipPrinter;         // optional
  vv::Clock* Clock = &RealClock();     // the time of outcomes and of resends

  // Sends again every outcome the server has not accepted; call once before
  // the first poll.
  void Recover(const Context& ctx);
  // Takes the next operation from the server and handles it completely.
  // True when the server handed one out, whatever then happened to it.
  bool ProcessNext(const Context& ctx);
  // Once a resend is due (see kResendFirst), sends every stored outcome the
  // server has not accepted again, exactly as stored. The terminal is never
  // asked; an operation still in "pay_started" is left to its next offer or
  // the next start. Cheap when nothing is due: call it on every turn.
  void ResendDue(const Context& ctx);

 private:
  void handle(const Context& ctx, const api::PaymentOperation& op);
  void startPay(const Context& ctx, const api::PaymentOperation& op);
  void afterPayStarted(const Context& ctx, const api::PaymentOperation& op, const payjournal::Entry& entry);
  // Journals the outcome; only a stored outcome is printed, told and reported.
  // step names the failing step in the log ("save result" ...).
  void saveAndFinish(const Context& ctx, const api::PaymentOperation& op, const payment::Result& result,
                     const std::string& lastError, std::string_view step);
  // Sends the entry's stored outcome; true when the report failed and a
  // later resend may still deliver it.
  bool resume(const Context& ctx, const payjournal::Entry& entry);
  // Slip, agent callback and report of an outcome just stored.
  void finish(const Context& ctx, const api::PaymentOperation& op, const payment::Result& result,
              const api::PaymentResultPayload& payload);
  // Sends one report body; false (and a resend scheduled) when it failed.
  bool sendResult(const Context& ctx, const std::string& operationID, const std::string& body);
  void maybePrintSlip(const Context& ctx, const payment::Result& result);
  void emitPay(const api::PaymentOperation& op, const std::string& status, const std::string& message);
  std::shared_ptr<payment::Adapter> adapterFor(const api::PaymentOperation& op);

  std::optional<WallTime> resendAt_;  // none: nothing owed
  std::chrono::minutes resendWait_ = kResendFirst;

  template <class... Args>
  void logf(fmt::format_string<Args...> f, Args&&... args) {
    if (Logger) Logger->Log(fmt::format(f, std::forward<Args>(args)...));
  }
};

}  // namespace vv::payment
