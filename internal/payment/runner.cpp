/*
 * Drives an operation from the poll to the accepted report, with the journal entry's status
 * choosing the next step. ProcessNext polls and handle branches: a new entry goes to startPay, an
 * interrupted one to afterPayStarted, and a stored outcome to resume. The first two meet in
 * saveAndFinish, which stores the outcome before finish prints, notifies and reports. Recover and
 * ResendDue walk the unresolved entries through resume instead. All reports pass through
 * sendResult, which marks the entry resolved or sets resendAt_, the time that ResendDue waits for.
 */
#include "payment/runner.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "api/errors.h"
#include "base/text.h"
#include "config/config.h"
#include "payment/select.h"

namespace vv::payment {

namespace js = payjournal;

namespace {

// Used on both sides: to check what an adapter answered and to recognise a journal entry that
// already holds an outcome.
bool isOutcome(std::string_view status) { return status == kApproved || status == kDeclined || status == kUnknown; }

Request requestFor(const api::PaymentOperation& op) {
  return Request{.OperationID = op.ID,
                 .AttemptID = op.AttemptID,
                 .AmountCents = op.AmountCents,
                 .Currency = op.Currency,
                 .Provider = op.Provider};
}

// A result the runner makes up when the terminal gave no usable answer.
payment::Result unknownResult(std::string code, std::string message) {
  payment::Result r;
  r.Status = kUnknown;
  r.ResultCode = std::move(code);
  r.ResultMessage = std::move(message);
  return r;
}

// Every report is about an operation that reached the terminal or may have.
api::PaymentResultPayload payloadFor(const std::string& attemptID, const payment::Result& r) {
  // The slip text has no place in the payload, so an outcome sent again from the journal cannot
  // print its slip.
  return api::PaymentResultPayload{.AttemptID = attemptID,
                                   .Status = r.Status,
                                   .ProviderTransactionID = r.ProviderTransactionID,
                                   .ProviderReference = r.ProviderReference,
                                   .TerminalReference = r.TerminalReference,
                                   .ResultCode = r.ResultCode,
                                   .ResultMessage = r.ResultMessage,
                                   .CorrelationID = "",
                                   .PayStarted = true};
}

}  // namespace

bool Runner::ProcessNext(const Context& ctx) {
  auto op = Client.NextPaymentOperation(ctx);
  if (!op) {
    if (api::IsRateLimited(op.error()))
      logf("payment poll rate-limited");
    else
      logf("payment poll: {}", op.error().Message());
    return false;
  }
  // Success without an operation means that nothing is waiting, so it is not logged.
  if (!*op) return false;
  handle(ctx, **op);
  return true;
}

void Runner::Recover(const Context& ctx) {
  auto open = Journal->Unresolved();
  if (!open) {
    logf("payment journal: {}", open.error().Message());
    return;
  }
  for (const auto& entry : *open) {
    // Stopping between entries loses nothing: those not reached stay unresolved in the journal.
    if (ctx.Done()) return;
    resume(ctx, entry);
  }
}

void Runner::handle(const Context& ctx, const api::PaymentOperation& op) {
  // Also called for an operation offered before; the status in the returned entry then tells how
  // far the earlier try came.
  auto entry = Journal->EnsureReceived(op.ID, op.AttemptID);
  if (!entry) {
    // Nothing is stored; the server offers the operation again.
    logf("payment {} journal: {}", op.ID, entry.error().Message());
    return;
  }
  const std::string& status = entry->Status;
  if (status == js::kStatusReceived)
    startPay(ctx, op);
  else if (status == js::kStatusPayStarted)
    afterPayStarted(ctx, op, *entry);  // never pay twice: ask what became of the first try
  else if (isOutcome(status))
    resume(ctx, *entry);
  else if (status == js::kStatusResolved)
    return;  // the server has the outcome already
  else
    logf("payment {} unexpected local status {}", op.ID, status);
}

void Runner::startPay(const Context& ctx, const api::PaymentOperation& op) {
  // Committed before the terminal is asked, so a crash from here on can
  // never lead to a second charge.
  if (auto started = Journal->MarkPayStarted(op.ID); !started) {
    // The terminal has not been asked yet, so giving up here charges nothing.
    logf("payment {} mark pay_started: {}", op.ID, started.error().Message());
    return;
  }
  auto adapter = adapterFor(op);
  // With no usable terminal the stub answers, so the operation still gets an outcome that is
  // stored and reported.
  if (!adapter) adapter = std::make_shared<StubAdapter>();
  Reply reply = adapter->Pay(ctx, requestFor(op));

  std::string lastError;
  bool notConfigured = false;
  if (reply.error) {
    // A missing configuration is not logged, but its text is still kept as the entry's last error.
    notConfigured = reply.error->Is(ErrAdapterNotConfigured());
    if (!notConfigured) logf("payment {} pay: {}", op.ID, reply.error->Message());
    lastError = reply.error->Message();
  }
  payment::Result result = std::move(reply.result);
  // An empty status replaces the whole result, while an unrecognised one such as "pending" loses
  // just the status and keeps its transaction id. An error alone does not undo a status the
  // adapter did give, except for "not configured", which forces unknown even over an approval.
  if (result.Status.empty()) result = unknownResult("PAY_ERROR", "payment result unknown");
  if (!isOutcome(result.Status)) result.Status = kUnknown;
  if (notConfigured) result.Status = kUnknown;

  saveAndFinish(ctx, op, result, lastError, "save result");
}

void Runner::afterPayStarted(const Context& ctx, const api::PaymentOperation& op, const payjournal::Entry& entry) {
  auto adapter = adapterFor(op);
  if (!adapter) adapter = std::make_shared<StubAdapter>();
  Request req = requestFor(op);
  // Lets the adapter know when the payment in question began.
  req.PayStartedAt = entry.PayStartedAt;
  Reply reply = adapter->GetStatus(ctx, req);

  payment::Result result = std::move(reply.result);
  // Stricter than startPay: any error discards the answer, even one that says approved, because a
  // failed status check proves nothing about the payment.
  if (reply.error || result.Status.empty()) result = unknownResult("RECOVER_UNKNOWN", "status check required");
  if (!isOutcome(result.Status)) result.Status = kUnknown;
  std::string lastError = reply.error ? reply.error->Message() : "";

  saveAndFinish(ctx, op, result, lastError, "save recover result");
}

void Runner::saveAndFinish(const Context& ctx, const api::PaymentOperation& op, const payment::Result& result,
                           const std::string& lastError, std::string_view step) {
  // Built once, so what is stored and what is first reported come from the same values.
  auto payload = payloadFor(op.AttemptID, result);
  if (auto saved = Journal->SaveResult(op.ID, result.Status, result.ProviderTransactionID, payload, lastError);
      !saved) {
    // The entry stays "pay_started": a later offer asks the terminal for
    // the outcome, a restart reports it as unknown.
    logf("payment {} {}: {}", op.ID, step, saved.error().Message());
    return;
  }
  finish(ctx, op, result, payload);
}

void Runner::finish(const Context& ctx, const api::PaymentOperation& op, const payment::Result& result,
                    const api::PaymentResultPayload& payload) {
  // The report comes last because it may wait on the network for up to kReportLimit; the slip and
  // the callback do not wait for it.
  maybePrintSlip(ctx, result);
  emitPay(op, result.Status, result.ResultMessage);
  sendResult(ctx, op.ID, json::Encode(payload));
}

bool Runner::resume(const Context& ctx, const payjournal::Entry& entry) {
  if (entry.Status == js::kStatusPayStarted) {
    // Stopped while the terminal may have been charging: its answer is
    // lost, and asking it to pay again could charge twice.
    api::PaymentResultPayload payload{.AttemptID = entry.AttemptID,
                                      .Status = std::string(kUnknown),
                                      .ResultCode = "RESTART_AFTER_PAY_STARTED",
                                      .PayStarted = true};
    (void)Journal->SaveResult(entry.OperationID, kUnknown, entry.ProviderTransactionID, payload,
                              "restarted after pay_started");
    return !sendResult(ctx, entry.OperationID, json::Encode(payload));
  }
  if (!entry.ResultPayload.empty()) {
    // Decoded just to check that the stored text is a usable report; the decoded value itself is
    // not sent.
    api::PaymentResultPayload stored;
    if (auto decoded = json::DecodeInto(entry.ResultPayload, stored); !decoded) {
      logf("payment {} bad stored payload: {}", entry.OperationID, decoded.error().Message());
      return false;  // no resend can mend it
    }
    // The very bytes that were stored, not a re-encoding of them.
    return !sendResult(ctx, entry.OperationID, entry.ResultPayload);
  }
  // An outcome without a stored payload is reported with the few fields that the entry itself
  // holds.
  return !sendResult(ctx, entry.OperationID,
                     json::Encode(api::PaymentResultPayload{.AttemptID = entry.AttemptID,
                                                            .Status = entry.Status,
                                                            .ProviderTransactionID = entry.ProviderTransactionID,
                                                            .PayStarted = true}));
}

bool Runner::sendResult(const Context& ctx, const std::string& operationID, const std::string& body) {
  // A report under way when the agent stops still completes, or times out
  // on its own.
  auto [reportCtx, cancel] = WithTimeout(WithoutCancel(ctx), kReportLimit);
  auto sent = Client.ReportPaymentResultBody(reportCtx, operationID, body);
  cancel();
  if (!sent) {
    logf("payment {} report: {}", operationID, sent.error().Message());
    // Set by the first failure only. Later failures must not push the time back, or a steady run
    // of them could put off the resend without end.
    if (!resendAt_) resendAt_ = Clock->Now() + resendWait_;
    return false;
  }
  // The server has accepted the outcome, so this still counts as sent. The entry stays unresolved,
  // though, and a later round can send it again.
  if (auto resolved = Journal->MarkResolved(operationID); !resolved)
    logf("payment {} mark resolved: {}", operationID, resolved.error().Message());
  return true;
}

void Runner::ResendDue(const Context& ctx) {
  if (!resendAt_ || Clock->Now() < *resendAt_) return;
  auto open = Journal->Unresolved();
  // An unreadable journal counts as owed, which keeps the schedule alive instead of forgetting
  // reports that may be waiting.
  bool owed = !open;
  if (!open) logf("payment journal: {}", open.error().Message());
  for (const auto& entry : open ? *open : std::vector<payjournal::Entry>{}) {
    if (ctx.Done()) return;  // still due at the next run's turn
    // resume would settle this entry as unknown, and the status check at its next offer would be
    // lost.
    if (entry.Status == js::kStatusPayStarted) continue;
    logf("payment {} report retry", entry.OperationID);
    // The |= form calls resume for every entry, where a short-circuiting || would stop after the
    // first failure.
    owed |= resume(ctx, entry);
  }
  if (!owed) {
    resendAt_.reset();
    resendWait_ = kResendFirst;
    return;
  }
  // The waits run 1, 2, 4, 8 and then 15 minutes, as 16 is cut to the maximum.
  resendWait_ = std::min(resendWait_ * 2, std::chrono::duration_cast<std::chrono::minutes>(kResendMax));
  resendAt_ = Clock->Now() + resendWait_;
}

void Runner::maybePrintSlip(const Context& ctx, const payment::Result& result) {
  // Trimming serves only to detect a blank slip; the printer gets the text with its spacing
  // untouched.
  if (result.Status != kApproved || text::TrimSpace(result.SlipText).empty() || !SlipPrinter) return;
  if (auto printed = SlipPrinter(ctx, result.SlipText); !printed) logf("payment slip print: {}", printed.error().Message());
}

void Runner::emitPay(const api::PaymentOperation& op, const std::string& status, const std::string& message) {
  if (OnPay) OnPay(op.ID, status, op.AmountCents, op.Currency, message, Clock->Now());
}

std::shared_ptr<payment::Adapter> Runner::adapterFor(const api::PaymentOperation& op) {
  if (Adapter) return Adapter;
  std::optional<config::Config> cfg;
  // Loaded anew for each operation, so an edited configuration counts from the next one. A failed
  // load leaves cfg empty, and selection goes on without it.
  if (auto loaded = config::Load()) cfg = std::move(*loaded);
  const config::Config* cfgp = cfg ? &*cfg : nullptr;
  if (op.Terminal) {
    // A snapshot that gives no entry falls through to the configured terminal, then to the default
    // selection.
    if (auto entry = EntryFromConfigSnapshot(*op.Terminal)) return SelectAdapterFromEntry(Logger, cfgp, &*entry);
  }
  if (cfg && op.VenuePaymentTerminalID > 0) {
    if (const auto* entry = cfg->FindPaymentTerminal(op.VenuePaymentTerminalID))
      return SelectAdapterFromEntry(Logger, cfgp, entry);
  }
  return SelectAdapter(Logger);
}

}  // namespace vv::payment
