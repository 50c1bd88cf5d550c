#pragma once
// The agent's local settings: one JSON file, "config.json", in a per-user
// application directory. There is no in-memory master copy: readers call Load
// for a fresh Config, and every change goes through Update, which loads,
// changes and saves under one lock, shared with other processes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json_codec.h"

namespace vv::config {

// One configured payment terminal.
struct PaymentTerminalEntry {
  int64_t ID = 0;  // the server's number; 0 while the server does not know it
  std::string Provider;
  std::string Name;
  std::string Transport;  // "usb" or "lan"
  std::string Address;
  std::string TerminalID;
  std::string ExchangeDir;
  std::string CLIPath;
  std::string CLIArgs;
  bool NoSlip = false;
  bool Enabled = false;

  bool operator==(const PaymentTerminalEntry&) const = default;

  static auto jsonFields() {
    using E = PaymentTerminalEntry;
    return std::tuple{
        json::F("id", &E::ID, json::OmitEmpty),
        json::F("provider", &E::Provider),
        json::F("name", &E::Name, json::OmitEmpty),
        json::F("transport", &E::Transport, json::OmitEmpty),
        json::F("address", &E::Address, json::OmitEmpty),
        json::F("terminal_id", &E::TerminalID, json::OmitEmpty),
        json::F("exchange_dir", &E::ExchangeDir, json::OmitEmpty),
        json::F("cli_path", &E::CLIPath, json::OmitEmpty),
        json::F("cli_args", &E::CLIArgs, json::OmitEmpty),
        json::F("no_slip", &E::NoSlip, json::OmitEmpty),
        json::F("enabled", &E::Enabled),
    };
  }
};

// The maker and model a network printer named when it was last checked,
// kept so that the printer is known by its model after a restart.
struct PrinterModel {
  std::string Maker;
  std::string Model;

  bool operator==(const PrinterModel&) const = default;

  static auto jsonFields() {
    using M = PrinterModel;
    return std::tuple{json::F("maker", &M::Maker, json::OmitEmpty), json::F("model", &M::Model, json::OmitEmpty)};
  }
};

// The whole configuration file. Members are in file order.
struct Config {
  std::string Server;
  int64_t DeviceID = 0;
  std::string DeviceName;
  std::string VenueName;
  std::string VenueLogoURL;
  // Network printer addresses in order of addition; no list is written as null.
  std::optional<std::vector<std::string>> NetworkPrinters;
  std::string Printer;
  int PaperWidth = 0;  // 58 or 80; 0 means not set
  bool HideDockIcon = false;
  bool HideTrayIcon = false;
  std::string Language;
  std::string Theme;
  bool UpdateNoAutoCheck = false;  // inverted so that an absent key means "check"
  bool UpdateAutoInstall = false;
  int UpdateInstallHour = 0;
  std::string PayDevScenario;
  // Mirror of the first entry of PaymentTerminals, kept for older readers.
  std::string PayProvider;
  std::string PayName;
  std::string PayTransport;
  std::string PayAddress;
  std::string PayTerminalID;
  std::string PayExchangeDir;
  std::string PayCLIPath;
  std::string PayCLIArgs;
  bool PayNoSlip = false;
  int PayTimeoutSec = 0;
  std::vector<PaymentTerminalEntry> PaymentTerminals;
  bool NoJobPictures = false;  // inverted so that an absent key means "keep"
  // Keyed by printer name ("tcp://host:port").
  std::map<std::string, PrinterModel> PrinterModels;

  bool operator==(const Config&) const = default;

  // The configured network printer addresses; empty when there is no list.
  std::vector<std::string> NetworkPrinterList() const {
    return NetworkPrinters.value_or(std::vector<std::string>{});
  }
  // Writes the whole Config to the file. Only Update calls it.
  Result<> Save() const;
  // Turns the flat terminal of older files into the list, or refreshes the
  // flat mirror from the list.
  void MigratePaymentTerminals();
  // Copies the first terminal into the flat keys (or clears them).
  void SyncPrimaryPayFromTerminals();
  // The entry with this id (when id > 0), else the first entry; nullptr only
  // when there are no terminals.
  PaymentTerminalEntry* FindPaymentTerminal(int64_t id);
  const PaymentTerminalEntry* FindPaymentTerminal(int64_t id) const;
  // UpdateInstallHour when it is 0..23, otherwise 3.
  int NormalizedUpdateHour() const;
  bool UpdateAutoCheckEnabled() const { return !UpdateNoAutoCheck; }
  // Pictures of printed receipts are kept (the default).
  bool KeepJobPictures() const { return !NoJobPictures; }

  static auto jsonFields() {
    using C = Config;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{
        F("server", &C::Server),
        F("device_id", &C::DeviceID),
        F("device_name", &C::DeviceName),
        F("venue_name", &C::VenueName),
        F("venue_logo_url", &C::VenueLogoURL, omit),
        F("network_printers", &C::NetworkPrinters),
        F("printer", &C::Printer),
        F("paper_width", &C::PaperWidth),
        F("hide_dock_icon", &C::HideDockIcon, omit),
        F("hide_tray_icon", &C::HideTrayIcon, omit),
        F("language", &C::Language, omit),
        F("theme", &C::Theme, omit),
        F("update_no_auto_check", &C::UpdateNoAutoCheck, omit),
        F("update_auto_install", &C::UpdateAutoInstall, omit),
        F("update_install_hour", &C::UpdateInstallHour, omit),
        F("pay_dev_scenario", &C::PayDevScenario, omit),
        F("pay_provider", &C::PayProvider, omit),
        F("pay_name", &C::PayName, omit),
        F("pay_transport", &C::PayTransport, omit),
        F("pay_address", &C::PayAddress, omit),
        F("pay_terminal_id", &C::PayTerminalID, omit),
        F("pay_exchange_dir", &C::PayExchangeDir, omit),
        F("pay_cli_path", &C::PayCLIPath, omit),
        F("pay_cli_args", &C::PayCLIArgs, omit),
        F("pay_no_slip", &C::PayNoSlip, omit),
        F("pay_timeout_sec", &C::PayTimeoutSec, omit),
        F("payment_terminals", &C::PaymentTerminals, omit),
        F("no_job_pictures", &C::NoJobPictures, omit),
        F("printer_models", &C::PrinterModels, omit),
    };
  }
};

// Null-tolerant forms for callers that may hold no Config (an Update whose
// load failed): 3 and true are the defaults.
int NormalizedUpdateHour(const Config* c);
bool UpdateAutoCheckEnabled(const Config* c);

// The file's bytes for c: two-space indentation, no trailing newline.
std::string EncodeConfig(const Config& c);

// The application directory, created (0700) if missing.
Result<std::string> Dir();
// Dir joined with "config.json".
Result<std::string> FilePath();

// A fresh Config from the file. A missing or undecodable file gives an empty
// Config and no error; other read errors are returned.
Result<Config> Load();

// What Update hands back: the changed Config even when saving failed (then
// with the error); no Config only when loading failed and fn was not called.
struct Updated {
  std::optional<Config> config;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// Load, fn, Save under the configuration lock: a mutex inside this process
// and an exclusive lock on "config.json.lock" between processes. fn must not
// call Update itself. A file that did not decode is first kept as
// "config.json.bad" so that whatever it held can be recovered by hand.
Updated Update(const std::function<void(Config&)>& fn);

// Deletes the application directory with everything in it.
Result<> Remove();

// Private file write (0600) by temporary file and rename; also used for the
// token file.
Result<> writeFileAtomic(const std::string& path, std::string_view data);

}  // namespace vv::config
