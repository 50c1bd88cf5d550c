// Pairing, unpairing and the connection checks.
#include <chrono>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "api/errors.h"
#include "app/app.h"
#include "base/text.h"
#include "config/config.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;
constexpr auto kPairLimit = 20s;
constexpr auto kUnpairLimit = 10s;
// One budget for a whole command: in RefreshPrinters the ping and the printer list share these 15
// seconds, so a ping that takes 12 leaves 3 for the list.
constexpr auto kCheckLimit = 15s;
constexpr size_t kMaxDeviceName = 120;

// A value of spaces alone counts as empty, but the chosen value is returned as given, not trimmed.
// Nothing usable gives "".
std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  for (auto v : values)
    if (!text::TrimSpace(v).empty()) return std::string(v);
  return "";
}

// The first n code points of s.
std::string truncateRunes(const std::string& s, size_t n) {
  // Cutting by code points rather than bytes keeps a multi-byte character whole: a name of 130
  // Cyrillic letters keeps its first 120.
  auto runes = text::Runes(s);
  if (runes.size() <= n) return s;
  std::string out;
  for (size_t i = 0; i < n; ++i) out += runes[i];
  return out;
}

}  // namespace

CommandResult App::Pair(const std::string& code, const std::string& name) {
  std::string trimmed(text::TrimSpace(code));
  if (trimmed.empty()) return fail("bad_code");
  // Loaded before the request, so an unreadable configuration ends the command before the server
  // is contacted.
  auto cfg = config::Load();
  if (!cfg) return fail("save_failed", &cfg.error());
  std::string device = truncateRunes(
      firstNonEmpty({text::TrimSpace(name), opts_.hostname(), "Computer"}), kMaxDeviceName);
  std::string server = firstNonEmpty({cfg->Server, opts_.defaultServer});

  auto [ctx, cancel] = WithTimeout(life(), kPairLimit);
  auto paired = agent::Pair(ctx, server, trimmed, device);
  cancel();
  if (!paired) {
    // Only these two statuses get a code of their own; a 500, or an error that is no HTTPError,
    // becomes "network" with its message.
    if (auto* h = paired.error().As<api::HTTPError>()) {
      if (h->Status == 422) return fail("bad_code");
      if (h->Status == 429) return fail("too_many");
    }
    return fail("network", &paired.error());
  }
  // Pairing has succeeded here. The result of enabling login start is dropped, so a failure there
  // does not turn the answer into an error.
  log_.Logf("paired as {}", text::Quote(device));
  (void)enableAutostart();
  startRunner();
  return ok();
}

CommandResult App::Unpair() {
  // The runner stops first, so that it is not working while the pairing is being removed.
  stopRunner();
  auto [ctx, cancel] = WithTimeout(life(), kUnpairLimit);
  agent::Unpair(ctx);
  cancel();
  (void)autostart_.DisableApp();
  log_.Log("unpaired from the app");
  return ok();
}

CommandResult App::RefreshPrinters() {
  wake();
  auto [ctx, cancel] = WithTimeout(life(), kCheckLimit);
  auto ping = agent::PingServer(ctx);
  if (!ping) {
    if (ping.error().Is(agent::ErrNotPaired())) return ok();
    if (ping.error().Is(api::ErrRevoked())) {
      cancel();
      unpaired(true);
      return fail("revoked", &ping.error());
    }
    // Any other ping failure is only logged, and the list is still requested.
    log_.Logf("refresh ping: {}", ping.error().Message());
  }
  auto printers = agent::ListVenuePrinters(ctx);
  cancel();
  if (!printers) {
    if (printers.error().Is(api::ErrRevoked())) {
      unpaired(true);
      return fail("revoked", &printers.error());
    }
    if (!printers.error().Is(agent::ErrNotPaired()))
      log_.Logf("refresh printers: {}", printers.error().Message());
    return ok();
  }
  applyVenuePrinters(*printers);
  return ok();
}

CommandResult App::CheckServer() {
  auto [ctx, cancel] = WithTimeout(life(), kCheckLimit);
  auto ping = agent::PingServer(ctx);
  cancel();
  // Looked up after the ping, which may take seconds, so the result goes to the runner that is
  // current now.
  auto runner = currentRunner();
  if (!ping) {
    const Error& err = ping.error();
    log_.Logf("check server: {}", err.Message());
    if (err.Is(agent::ErrNotPaired())) return fail("not_paired", &err);
    if (err.Is(api::ErrRevoked())) {
      unpaired(true);
      return fail("revoked", &err);
    }
    // The round-trip time of a failed check is not known: 0 keeps the last one.
    if (runner) runner->UpdateOnline(false, err.Message(), 0);
    return fail("offline", &err);
  }
  if (runner) runner->UpdateOnline(true, "", *ping);
  return ok();
}

}  // namespace vv::app
