// Knowing a network printer before adding it: asking the printer at an
// address who it is, and the printers announced on the local network.
#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "base/text.h"
#include "config/config.h"
#include "printer/identity.h"
#include "printer/printer.h"

namespace vv::app {
namespace {

using namespace std::chrono_literals;
// Connecting takes at most 5 s and the answers about 2 s more.
constexpr auto kCheckLimit = 10s;

}  // namespace

// The model outlives the process's health store, so the page can name the
// printer by it after a restart, before the printer is asked again.
void App::rememberModel(const std::string& name, const std::string& maker, const std::string& model) {
  if (maker.empty() && model.empty()) return;
  config::PrinterModel known{maker, model};
  if (auto cfg = config::Load()) {
    auto it = cfg->PrinterModels.find(name);
    if (it != cfg->PrinterModels.end() && it->second == known) return;
  }
  auto saved = config::Update([&](config::Config& c) { c.PrinterModels[name] = known; });
  if (!saved.ok()) log_.Logf("remember printer model: {}", saved.error->Message());
}

CommandResult App::CheckNetworkPrinter(const std::string& address) {
  auto addr = printer::NormalizeNetworkAddr(text::TrimSpace(address));
  if (!addr) return fail("bad_addr", &addr.error());
  auto [ctx, cancel] = WithTimeout(Context::Background(), kCheckLimit);
  auto id = printer::CheckNetworkPrinter(ctx, *addr, printer::ProcessHealth());
  cancel();
  if (!id) {
    log_.Logf("check printer {}: {}", *addr, id.error().Message());
    return fail("unreachable", &id.error());
  }
  std::string name = std::string(printer::kTCPPrefix) + *addr;
  rememberModel(name, id->maker, id->model);
  return ok(name);
}

FoundPrintersResult App::FindNetworkPrinters() {
  printer::DnsSdClient& client = opts_.dnssd ? *opts_.dnssd : printer::SystemDnsSd();
  auto found = printer::FindNetworkPrinters(Context::Background(), client);
  if (!found) return {.Error = "browse_failed", .Detail = found.error().Message()};
  std::vector<std::string> known;
  if (auto cfg = config::Load()) known = cfg->NetworkPrinterList();
  FoundPrintersResult r{.OK = true};
  for (const auto& f : *found) {
    bool added = std::find(known.begin(), known.end(), f.address) != known.end();
    r.Printers.push_back({f.name, f.address, f.host, added});
  }
  return r;
}

}  // namespace vv::app
