// pair CODE [--server URL] [--name NAME]
#include <unistd.h>

#include <iostream>

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "base/build_settings.h"
#include "base/text.h"
#include "command.h"
#include "usage.h"
#include "config/config.h"
#include "output.h"

namespace vv::cli {
namespace {

constexpr auto kPairLimit = std::chrono::seconds(30);
constexpr size_t kMaxNameRunes = 120;

// A failed lookup gives an empty string, which deviceName answers with its last fallback.
std::string hostName() {
  // Zero-filled, with one byte held back from gethostname, so the text stays terminated even if a
  // long name is cut.
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

// The user's name, else the host name, else "Computer"; at most 120 code points.
std::string deviceName(const std::string& given) {
  // Trimming comes before the empty test, so a name made only of spaces counts as not given.
  std::string name(text::TrimSpace(given));
  if (name.empty()) name = std::string(text::TrimSpace(hostName()));
  if (name.empty()) name = "Computer";
  // Cutting by code points instead of bytes keeps multi-byte characters whole: 130 two-byte
  // letters become 120 letters, 240 bytes.
  auto runes = text::Runes(name);
  if (runes.size() > kMaxNameRunes) {
    std::string cut;
    for (size_t i = 0; i < kMaxNameRunes; ++i) cut += runes[i];
    name = cut;
  }
  return name;
}

Registrar reg("pair", [](CLI::App& root) {
  auto* cmd = root.add_subcommand("pair", "Pair this computer with a venue using a one-time code");
  auto code = std::make_shared<std::string>();
  auto server = std::make_shared<std::string>();
  auto name = std::make_shared<std::string>();
  cmd->add_option("CODE", *code, "the one-time code shown on the website")->required();
  cmd->add_option("--server", *server, "server address (default: the configured one, else the service)")
      ->type_name("URL");
  cmd->add_option("--name", *name, "device name (default: the host name)")->type_name("NAME");
  Example(cmd, "pair K7M2QX --name front-desk");
  return [=]() -> int {
    std::string target = *server;
    if (target.empty()) {
      if (auto cfg = config::Load(); cfg && !cfg->Server.empty()) target = cfg->Server;
    }
    if (target.empty()) target = build::kProductionServer;
    auto [ctx, cancel] = WithTimeout(Context::Background(), kPairLimit);
    auto resp = agent::Pair(ctx, target, *code, deviceName(*name));
    cancel();
    if (!resp) {
      Err("{}\n", resp.error().Message());
      return kExitFailure;
    }
    Out("paired with {} as device #{} ({})\n", resp->Venue.Name.empty() ? "the venue" : text::Quote(resp->Venue.Name),
        resp->Device.ID, resp->Device.Name);
    return kExitOK;
  };
});

}  // namespace
}  // namespace vv::cli
