/*
 * Answers payments and status queries from a scenario name alone, without touching a device. The
 * name is normalised at each call, and Pay and GetStatus map it separately, so one scenario can
 * report unknown for the payment and a final outcome for the query. No state passes between the
 * two: GetStatus answers the same whether or not Pay ran first. Three builders shape the approved,
 * declined and unknown results.
 */
#include "payment/devadapter.h"

#include <chrono>

#include "base/text.h"

namespace vv::payment {

namespace {

constexpr auto kSlowPay = std::chrono::seconds(3);

bool isOneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

std::string normalizeDevScenario(std::string_view scenario) {
  return text::ToLowerASCII(text::TrimSpace(scenario));
}

std::string devTxn(std::string_view operationID) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // For op-12345678 the middle part is op-12345; substr stops at the end of a shorter id. Two
  // calls for one operation within the same second return the same id.
  return "dev-" + std::string(operationID.substr(0, 8)) + "-" + std::to_string(secs.count());
}

std::optional<Error> sleepCtx(const Context& ctx, std::chrono::nanoseconds d) { return ctx.Sleep(d); }

Result DevAdapter::ok(const Request& req, std::string code) const {
  // One call feeds both fields, so they agree even when the clock's second changes.
  std::string txn = devTxn(req.OperationID);
  return {std::string(kApproved), txn, txn, "dev-terminal", std::move(code), "Dev adapter: approved", ""};
}

Result DevAdapter::fail(const Request& req, std::string code, std::string message) const {
  std::string txn = devTxn(req.OperationID);
  return {std::string(kDeclined), txn, txn, "dev-terminal", std::move(code), std::move(message), ""};
}

Result DevAdapter::unk(const Request& req, std::string code, std::string message) const {
  // An open outcome has no transaction id, only a reference.
  return {std::string(kUnknown), "", devTxn(req.OperationID), "dev-terminal", std::move(code), std::move(message), ""};
}

Reply DevAdapter::Pay(const Context& ctx, const Request& req) {
  std::string s = normalizeDevScenario(Scenario);
  logf("dev Pay op={} scenario={} amount={} {}", req.OperationID, s, req.AmountCents, req.Currency);
  if (s == "approved") return {ok(req, "DEV_APPROVED"), std::nullopt};
  if (isOneOf(s, {"slow", "slow_approved"})) {
    // Cancellation during the wait leaves the outcome unknown and passes the context's error on.
    if (auto err = sleepCtx(ctx, kSlowPay)) return {unk(req, "DEV_CANCELLED", "Pay cancelled"), err};
    return {ok(req, "DEV_SLOW_APPROVED"), std::nullopt};
  }
  if (s == "declined") return {fail(req, "DEV_DECLINED", "Payment declined (dev)"), std::nullopt};
  if (s == "unknown") return {unk(req, "DEV_UNKNOWN", "Payment status unknown (dev)"), std::nullopt};
  if (isOneOf(s, {"recover_approved", "recover_declined", "lost_then_approved", "lost_then_declined"}))
    return {unk(req, "DEV_LOST_RESPONSE", "Simulated lost response after Pay; use GetStatus"), std::nullopt};
  // The message quotes the scenario as configured, not the normalised form, so stray characters
  // show.
  return unknownReply("DEV_BAD_SCENARIO", "unknown dev scenario " + text::Quote(Scenario),
                      Error::New("unknown dev scenario: " + Scenario));
}

Reply DevAdapter::GetStatus(const Context&, const Request& req) {
  std::string s = normalizeDevScenario(Scenario);
  logf("dev GetStatus op={} scenario={}", req.OperationID, s);
  if (isOneOf(s, {"approved", "slow", "slow_approved"})) return {ok(req, "DEV_STATUS_APPROVED"), std::nullopt};
  if (s == "declined") return {fail(req, "DEV_STATUS_DECLINED", "Payment declined (dev status)"), std::nullopt};
  if (isOneOf(s, {"recover_approved", "lost_then_approved"})) return {ok(req, "DEV_RECOVER_APPROVED"), std::nullopt};
  if (isOneOf(s, {"recover_declined", "lost_then_declined"}))
    return {fail(req, "DEV_RECOVER_DECLINED", "Payment declined (dev recover)"), std::nullopt};
  // A misspelt scenario also ends here, without the error that Pay returns.
  return {unk(req, "DEV_STATUS_UNKNOWN", "Status still unknown (dev)"), std::nullopt};
}

}  // namespace vv::payment
