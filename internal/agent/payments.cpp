/*
 * Builds the payment side of one agent run and prints its slips. The factory opens the journal,
 * makes a payment runner over it and the run's client, and connects the outcomes to the agent
 * runner's record and the slips to PrintSlip. PaymentHandOff then owns journal and payment runner
 * together and passes the loop's calls on.
 */
#include "agent/payments.h"

#include <memory>

#include "config/config.h"
#include "payjournal/journal.h"
#include "payment/dynamic.h"
#include "payment/runner.h"
#include "payment/slip.h"
#include "printer/printer.h"

namespace vv::agent {

namespace {

// One run's payment work. It owns the journal, which is closed when the run
// lets go of it, after everything else the run does on its way out.
class PaymentHandOff : public PaymentTurns {
 public:
  PaymentHandOff(std::unique_ptr<payjournal::Journal> journal, std::unique_ptr<payment::Runner> runner)
      : journal_(std::move(journal)), runner_(std::move(runner)) {}
  ~PaymentHandOff() override {
    // The payment runner works on a plain pointer to the journal, so it must be gone before the
    // journal is closed.
    runner_.reset();
    (void)journal_->Close();
  }

  void Recover(const Context& ctx) override { runner_->Recover(ctx); }
  bool ProcessNext(const Context& ctx) override { return runner_->ProcessNext(ctx); }
  void ResendDue(const Context& ctx) override { runner_->ResendDue(ctx); }

 private:
  std::unique_ptr<payjournal::Journal> journal_;
  std::unique_ptr<payment::Runner> runner_;
};

}  // namespace

Result<> PrintSlip(const Context& ctx, const std::string& text) {
  // Loaded for every slip, so a new printer or setting applies to the next one. The slip switch is
  // tested before the printer: with slips off, a missing printer is no error.
  auto cfg = config::Load();
  if (!cfg) return Fail(cfg.error());
  if (cfg->PayNoSlip) return {};
  if (cfg->Printer.empty()) return Fail("no receipt printer");
  return printer::Print(cfg->Printer, payment::EncodeSlipESCPos(text), cfg->NetworkPrinterList(), ctx);
}

Runner::PaymentFactory PaymentFactory(Logger& log) {
  // log and runner are held by reference here and in the callbacks below, so both must outlive the
  // payment work.
  return [&log](api::Client& client, Runner& runner) -> Result<std::unique_ptr<PaymentTurns>> {
    auto dir = config::Dir();
    if (!dir) return Fail(dir.error());
    auto journal = payjournal::Journal::Open(*dir);
    if (!journal) return Fail(Error::Wrap(journal.error(), "payment journal"));

    auto pay = std::make_unique<payment::Runner>(client, journal->get());
    // Chosen afresh for every payment, so edits of the terminal take effect
    // without a restart.
    pay->Adapter = std::make_shared<payment::DynamicAdapter>(&log);
    pay->Logger = &log;
    pay->OnPay = [&runner](const std::string& id, const std::string& status, int64_t amountCents,
                           const std::string& currency, const std::string& message, WallTime at) {
      runner.RecordPayment(PayResult{.OperationID = id,
                                     .Status = status,
                                     .AmountCents = amountCents,
                                     .Currency = currency,
                                     .Message = message,
                                     .At = at});
    };
    pay->SlipPrinter = PrintSlip;
    pay->Clock = &runner.LoopClock();
    // Moving the owning pointer leaves the journal at its address, so the pointer given to the
    // payment runner stays valid.
    return std::make_unique<PaymentHandOff>(std::move(*journal), std::move(pay));
  };
}

}  // namespace vv::agent
