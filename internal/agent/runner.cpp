/*
 * Runs the agent's main loop: a heartbeat when one is due, then a poll for one job, which is
 * printed and acknowledged, with payments getting turns while no job waits. What the loop knows is
 * kept in snap_, which changes through update under mu_. Wake and sleep share wakePending_ and
 * cancelSleep_ under wakeMu_, so a wake cuts a pause short and makes a heartbeat due at once. A
 * job that printed but could not be acknowledged goes into unacked_, and is only acknowledged when
 * the server offers it again.
 */
#include "agent/runner.h"

#include <algorithm>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "agent/job_pictures.h"
#include "agent/picture_writer.h"
#include "agent/printing.h"
#include "agent/reconcile.h"
#include "base/text.h"
#include "config/secret.h"
#include "payment/select.h"

namespace vv::agent {

using namespace std::chrono_literals;

// Zero or less counts as not given and yields def; other values are held within min and max. With
// the poll's 2, 1, 30, a value of 0 gives 2 and 90 gives 30.
std::chrono::seconds clampSeconds(int value, int def, int min, int max) {
  if (value <= 0) return std::chrono::seconds(def);
  return std::chrono::seconds(std::clamp(value, min, max));
}

// Failures 1, 2, 3 and 4 give 2, 4, 8 and 16 seconds; from 5 on, 32 is cut to 30. Capping the
// exponent first keeps the shift small however long an outage lasts.
std::chrono::seconds backoff(int failures) {
  int n = std::min(failures, 5);
  return std::min(std::chrono::seconds(1 << n), std::chrono::seconds(30));
}

Runner::Runner(Logger& log, Clock& clock) : log_(log), clock_(clock) {}

// The pictures handed over may still log through log_.
Runner::~Runner() { SharedPictureWriter().Drain(); }

std::unique_ptr<Runner> NewRunner(Logger& log) { return std::make_unique<Runner>(log); }

namespace {

bool visiblyDifferent(const Snapshot& a, const Snapshot& b) {
  if (a.Running != b.Running || a.Online != b.Online || a.Error != b.Error || a.LastJob != b.LastJob ||
      a.PrintingEnabled != b.PrintingEnabled || a.PaymentsEnabled != b.PaymentsEnabled ||
      a.PaymentMode != b.PaymentMode || a.LastPayment != b.LastPayment || a.RTTMs != b.RTTMs ||
      a.StartedAt != b.StartedAt || a.VenuePrinters.size() != b.VenuePrinters.size() ||
      a.Jobs.size() != b.Jobs.size())
    return true;
  // The sizes are known to be equal here, so one check makes front() valid on both lists.
  if (a.Jobs.empty()) return false;
  const HistoryItem &x = a.Jobs.front(), &y = b.Jobs.front();
  return x.At != y.At || x.ID != y.ID || x.OperationID != y.OperationID || x.Status != y.Status || x.OK != y.OK;
}

// Runs its function when the scope ends, on every way out.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~ScopeExit() { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

// fn runs with mu_ held, so it must not call update, Snapshot or localChanges, which take the same
// lock. OnChange is called after the lock is released, so a listener may read Snapshot().
void Runner::update(const std::function<void(agent::Snapshot&)>& fn) {
  bool announce;
  {
    std::lock_guard lk(mu_);
    agent::Snapshot before = snap_;
    fn(snap_);
    announce = visiblyDifferent(before, snap_);
  }
  if (announce) changed();
}

void Runner::changed() {
  if (OnChange) OnChange();
}

agent::Snapshot Runner::Snapshot() const {
  std::lock_guard lk(mu_);
  return snap_;
}

// SetCaps and SetVenuePrinters raise this count; Run compares it across a heartbeat to notice a
// local change made meanwhile.
uint64_t Runner::localChanges() const {
  std::lock_guard lk(mu_);
  return localChanges_;
}

void Runner::RecordJob(const JobResult* r) {
  if (!r) return;
  update([&](agent::Snapshot& s) {
    s.LastJob = *r;
    AddHistory(s, JobRow(*r));
  });
}

void Runner::RecordPayment(const PayResult& r) {
  update([&](agent::Snapshot& s) {
    s.LastPayment = r;
    AddHistory(s, PayRow(r));
  });
}

void Runner::UpdateOnline(bool online, const std::string& error, int64_t rttMs) {
  update([&](agent::Snapshot& s) {
    s.Online = online;
    s.Error = error;
    // Without a measured time the last one stays.
    if (rttMs > 0) s.RTTMs = rttMs;
  });
}

void Runner::SetCaps(std::optional<bool> printing, std::optional<bool> payments) {
  update([&](agent::Snapshot& s) {
    if (printing) s.PrintingEnabled = *printing;
    if (payments) s.PaymentsEnabled = *payments;
    // Raised under the same lock as the change itself, so Run never sees one without the other.
    ++localChanges_;
  });
}

void Runner::SetVenuePrinters(const std::vector<api::VenuePrinter>& printers) {
  update([&](agent::Snapshot& s) {
    s.VenuePrinters = printers;
    ++localChanges_;
  });
}

// The flag is set even when nobody sleeps, so a wake during a print or a heartbeat is not lost:
// the next sleep returns at once. Several wakes before that count as one.
void Runner::Wake() {
  std::lock_guard lk(wakeMu_);
  wakePending_ = true;
  if (cancelSleep_) cancelSleep_();
}

// Returns true when a Wake came before or during the wait. The flag is checked and cancelSleep_
// set under one lock, so a Wake cannot slip in between and go unnoticed.
bool Runner::sleep(const Context& ctx, std::chrono::nanoseconds d) {
  auto [sleepCtx, cancel] = WithCancel(ctx);
  {
    std::lock_guard lk(wakeMu_);
    if (wakePending_) {
      wakePending_ = false;
      cancel();
      return true;
    }
    cancelSleep_ = cancel;
  }
  clock_.Sleep(sleepCtx, d);
  std::lock_guard lk(wakeMu_);
  // Cleared under the lock, so that a later Wake does not call the cancel of a finished sleep.
  cancelSleep_ = nullptr;
  cancel();
  bool woke = wakePending_;
  wakePending_ = false;
  return woke;
}

Error Runner::revoked() {
  log_.Log("device was disconnected on the website — removing local credentials");
  forget();
  return api::ErrRevoked();
}

void Runner::noteUnacked(Result<> saved) {
  if (!saved) log_.Logf("unacked jobs: {}", saved.error().Message());
}

// The job leaves unacked_ only once the server has taken the acknowledgement; after a failure it
// stays there for the next offer.
void Runner::acknowledgeAgain(const Context& ctx, api::Client& client, const api::Job& job) {
  log_.Logf("job #{} ({}) was printed before, acknowledging it again", job.ID, job.Type);
  auto [ackCtx, cancelAck] = WithTimeout(WithoutCancel(ctx), kAckLimit);
  auto ack = client.Ack(ackCtx, job.ID, true, "");
  cancelAck();
  if (!ack) {
    log_.Logf("ack #{}: {}", job.ID, ack.error().Message());
    return;
  }
  noteUnacked(unacked_.Remove(job.ID));
}

void Runner::processJob(const Context& ctx, api::Client& client, const config::Config& cfg, const api::Job& job) {
  if (unacked_.Contains(job.ID)) {
    acknowledgeAgain(ctx, client, job);
    return;
  }
  auto [printerName, width] = JobTarget(cfg, job);
  render::Raster drawn;
  auto printed = PrintDocument(ctx, cfg, printerName, width, job.Document.bytes, &drawn);
  JobResult r;
  r.ID = job.ID;
  r.Type = job.Type;
  r.OK = printed.has_value();
  r.At = clock_.Now();
  r.Printer = printerName;
  // A printed job must still be acknowledged while the agent is stopping.
  auto [ackCtx, cancelAck] = WithTimeout(WithoutCancel(ctx), kAckLimit);
  Result<> ack;
  if (!printed) {
    r.Error = printed.error().Message();
    log_.Logf("job #{} ({}) failed: {}", job.ID, job.Type, r.Error);
    ack = client.Ack(ackCtx, job.ID, false, r.Error);
  } else {
    log_.Logf("job #{} ({}) printed on {}", job.ID, job.Type, text::Quote(printerName));
    ack = client.Ack(ackCtx, job.ID, true, "");
  }
  cancelAck();
  if (!ack) {
    log_.Logf("ack #{}: {}", job.ID, ack.error().Message());
    // The server will offer it again: acknowledge it then, never print twice.
    if (printed) noteUnacked(unacked_.Add(job.ID));
  }
  // Failed jobs are passed on too, since drawn is filled whether or not the printing worked. The
  // picture's number must be in r before RecordJob copies it into the snapshot.
  r.Image = KeepJobPicture(log_, cfg, std::move(drawn),
                           {.JobID = job.ID, .Type = job.Type, .Printer = printerName, .OK = r.OK, .Error = r.Error,
                            .At = FormatRFC3339UTC(r.At)});
  RecordJob(&r);
}

Result<> Runner::Run(const Context& ctx) {
  auto loaded = config::Load();
  if (!loaded) return Fail(loaded.error());
  config::Config cfg = std::move(*loaded);
  auto token = config::LoadToken();
  if (!token || cfg.DeviceID == 0 || cfg.Server.empty()) return Fail(ErrNotPaired());
  api::Client client = api::New(cfg.Server, *token, UserAgent());
  unacked_ = UnackedJobs::Load(cfg.Server, cfg.DeviceID);

  std::unique_ptr<PaymentTurns> pay;
  if (payments) {
    auto made = payments(client, *this);
    if (!made) return Fail(made.error());
    pay = std::move(*made);
    // Outcomes an earlier run could not deliver go out before anything else.
    pay->Recover(ctx);
  }

  std::string mode = payment::AdapterMode();
  update([&](agent::Snapshot& s) {
    // The history outlives a restart of the loop; it is moved out first because the assignment
    // resets everything else.
    auto history = std::move(s.Jobs);
    s = agent::Snapshot{};
    s.Jobs = std::move(history);
    s.Running = true;
    s.PaymentMode = mode;
    s.StartedAt = clock_.Now();
  });

  // Stays false when the server revoked the device, so goodbye is sent only after an ordinary
  // stop.
  bool sayGoodbye = false;
  // Declared after client and pay, so it runs before they are destroyed. Returns above this point
  // skip it, as Running was not yet set.
  ScopeExit onExit([&] {
    if (sayGoodbye) {
      // ctx has ended by the time goodbye is sent, so the call gets a context of its own, bounded
      // by kGoodbyeLimit.
      auto [byeCtx, cancelBye] = WithTimeout(Context::Background(), kGoodbyeLimit);
      if (auto bye = client.Goodbye(byeCtx); !bye) log_.Logf("goodbye: {}", bye.error().Message());
      cancelBye();
    }
    update([](agent::Snapshot& s) {
      s.Running = false;
      s.Online = false;
    });
    pay.reset();  // closes the payment journal last
  });

  log_.Logf("agent {} started, server {}, device #{}, pay={}", Version(), cfg.Server, cfg.DeviceID, mode);

  // Empty means a heartbeat is due now: at the start, and after pause was cut short by a Wake. A
  // failed heartbeat does not set it, so the next turn tries again.
  std::optional<WallTime> lastHeartbeat;
  std::chrono::seconds heartbeatEvery = kDefaultHeartbeat, pollEvery = kDefaultPoll;
  // Failed heartbeats and polls count together, and a success of either resets the count. If both
  // fail on the first turn, failures is 2 and the pause 4 seconds.
  int failures = 0, idleTurns = 0;

  auto markOffline = [&](const Error& e) {
    if (failures >= kOfflineAfterFailures)
      update([&](agent::Snapshot& s) {
        s.Online = false;
        s.Error = e.Message();
      });
  };
  auto restored = [&] {
    if (failures > 0) {
      log_.Log("connection restored");
      failures = 0;
    }
  };
  auto pause = [&](std::chrono::nanoseconds d) {
    if (sleep(ctx, d)) lastHeartbeat.reset();
  };

  while (!ctx.Done()) {
    if (!lastHeartbeat || clock_.Now() - *lastHeartbeat >= heartbeatEvery) {
      // Picks up settings saved since the last heartbeat; if loading fails, the previous cfg stays
      // in use.
      if (auto fresh = config::Load()) cfg = std::move(*fresh);
      const uint64_t changesBefore = localChanges();
      auto started = std::chrono::steady_clock::now();
      auto hb = client.Heartbeat(ctx, PrinterList(cfg, ctx), OSWord(), Version());
      auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      if (!hb && hb.error().Is(api::ErrRevoked())) return Fail(revoked());
      if (hb) {
        lastHeartbeat = clock_.Now();
        if (applyServerConfig(log_, cfg, *hb)) changed();
        heartbeatEvery = clampSeconds(hb->Config.HeartbeatSeconds, 20, 5, 300);
        pollEvery = clampSeconds(hb->Config.PollSeconds, 2, 1, 30);
        restored();
        std::string modeNow = payment::AdapterMode();
        update([&](agent::Snapshot& s) {
          s.Online = true;
          s.Error.clear();
          s.PaymentMode = modeNow;
          s.RTTMs = rtt.count();
          // A switch flipped here while the heartbeat was under way is newer
          // than the answer; the next heartbeat brings the server's view.
          if (localChanges_ != changesBefore) return;
          s.PrintingEnabled = hb->Config.PrintingEnabled;
          s.PaymentsEnabled = hb->Config.PaymentsEnabled;
          if (hb->Printers) s.VenuePrinters = *hb->Printers;
        });
      } else if (!ctx.Done()) {
        if (api::IsRateLimited(hb.error())) {
          log_.Log("heartbeat rate-limited, backing off");
          // Being rate-limited does not count as a failure, so it does not move the agent towards
          // offline.
          pause(kRateLimitPause);
          continue;
        }
        // There is no pause here: the poll follows at once, and does the backing off if it fails
        // too.
        ++failures;
        if (failures == 1 || failures % 10 == 0) log_.Logf("heartbeat: {}", hb.error().Message());
        markOffline(hb.error());
      }
    }

    auto job = client.NextJob(ctx);
    if (!job) {
      if (job.error().Is(api::ErrRevoked())) return Fail(revoked());
      // A poll cut short by stopping is neither counted nor logged.
      if (ctx.Done()) break;
      if (api::IsRateLimited(job.error())) {
        if (failures % 15 == 0) log_.Log("poll rate-limited, backing off 20s");
        pause(kRateLimitPause);
        continue;
      }
      ++failures;
      if (failures == 1 || failures % 30 == 0) log_.Logf("poll: {}", job.error().Message());
      markOffline(job.error());
      pause(backoff(failures));
      continue;
    }
    restored();
    update([](agent::Snapshot& s) {
      s.Online = true;
      s.Error.clear();
    });
    if (pay) pay->ResendDue(ctx);
    if (*job) {
      processJob(ctx, client, cfg, **job);
      // Goes round without a pause, so waiting jobs print one after another, with heartbeats still
      // sent between them when due.
      continue;
    }
    ++idleTurns;
    // Every second idle turn belongs to payments; a turn that handled an
    // operation goes straight on to the next heartbeat-or-poll.
    if (pay && idleTurns % 2 == 0 && pay->ProcessNext(ctx)) continue;
    pause(pollEvery);
  }
  sayGoodbye = true;
  log_.Log("agent stopped");
  return {};
}

}  // namespace vv::agent
