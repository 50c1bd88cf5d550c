#pragma once
// The records the web interface receives: State (everything it shows),
// CommandResult (what a command answers) and LogoResult. Each is encoded
// with the exact keys, order and omit rules the interface relies on.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "agent/snapshot.h"
#include "api/wire.h"
#include "base/json_codec.h"
#include "config/config.h"
#include "printer/health.h"

namespace vv::app {

// The runner's records with their times as text, as the interface gets them.
struct JobResultView {
  int64_t ID = 0;
  std::string Type, Purpose;
  bool OK = false;
  std::string Error, At;
  std::string Printer;  // the printer the job went to
  static auto jsonFields() {
    using T = JobResultView;
    using json::F;
    return std::tuple{F("id", &T::ID),           F("type", &T::Type), F("purpose", &T::Purpose, json::OmitEmpty),
                      F("ok", &T::OK),           F("error", &T::Error, json::OmitEmpty), F("at", &T::At),
                      F("printer", &T::Printer, json::OmitEmpty)};
  }
};

struct PayResultView {
  std::string OperationID, Status;
  int64_t AmountCents = 0;
  std::string Currency, Message, At;
  static auto jsonFields() {
    using T = PayResultView;
    using json::F;
    return std::tuple{F("operation_id", &T::OperationID),         F("status", &T::Status),
                      F("amount_cents", &T::AmountCents, json::OmitEmpty), F("currency", &T::Currency, json::OmitEmpty),
                      F("message", &T::Message, json::OmitEmpty), F("at", &T::At)};
  }
};

struct HistoryItemView {
  int64_t ID = 0;
  std::string OperationID, Type, Purpose;
  bool OK = false;
  std::string Status, Error, At;
  std::string Printer;  // the printer a job went to; empty for payments
  int64_t Image = 0;  // the kept picture's number, for JobImage; 0 when none is kept
  bool Reprint = false;  // job ID printed again from its picture (PrintAgain)
  static auto jsonFields() {
    using T = HistoryItemView;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("id", &T::ID, omit),         F("operation_id", &T::OperationID, omit),
                      F("type", &T::Type),           F("purpose", &T::Purpose, omit),
                      F("ok", &T::OK, omit),         F("status", &T::Status, omit),
                      F("error", &T::Error, omit),   F("at", &T::At),
                      F("printer", &T::Printer, omit), F("image", &T::Image, omit),
                      F("reprint", &T::Reprint, omit)};
  }
};

// A network printer's last known condition ("ok", "near-end", "paper-end",
// "cover-open", "error" or "unknown") and when it was seen; once it was
// checked (CheckNetworkPrinter), the maker and model it named (both empty:
// "model unknown").
struct PrinterHealthView {
  std::string State, Seen;
  bool Checked = false;
  std::string Maker, Model;
  bool Unreachable = false;  // the last attempt could not reach the printer
  static auto jsonFields() {
    using T = PrinterHealthView;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("state", &T::State),          F("seen", &T::Seen),   F("checked", &T::Checked, omit),
                      F("maker", &T::Maker, omit),    F("model", &T::Model, omit),
                      F("unreachable", &T::Unreachable, omit)};
  }
};

// The program that holds the single-instance lock while this one waits for
// it, as the system tells: its process id, its name and command
// ("vedadu-vevad", "vedadu-vevad-cli run"), and the systemd service it runs
// in, if any. Name and service are empty when the system does not say.
struct AnotherCopyView {
  int64_t PID = 0;
  std::string Program, Service;
  static auto jsonFields() {
    using T = AnotherCopyView;
    using json::F;
    return std::tuple{F("pid", &T::PID, json::OmitEmpty), F("program", &T::Program, json::OmitEmpty),
                      F("service", &T::Service, json::OmitEmpty)};
  }
};

JobResultView ViewOf(const agent::JobResult& r);
PayResultView ViewOf(const agent::PayResult& r);
HistoryItemView ViewOf(const agent::HistoryItem& h);
PrinterHealthView ViewOf(const printer::Health& h);
// Clears the picture number of rows whose picture is no longer kept (pushed
// out by newer ones, or deleted), so that the page offers only what JobImage
// can show.
void ClearGonePictures(std::vector<HistoryItemView>& rows);

struct State {
  std::string Lang;
  std::string Version;
  std::string BuildDate;
  std::string Arch;
  bool Paired = false;
  std::string Venue;
  std::string VenueLogo;
  std::string Device;
  std::string Hostname;
  std::string Printer;
  int PaperWidth = 80;
  std::vector<std::string> Printers;
  std::vector<std::string> VirtualPrinters;
  std::vector<std::string> NetworkPrinters;
  bool Online = false;
  bool Running = false;
  std::string Error;
  // With Error "another_copy": who holds the lock, when the system says.
  std::optional<AnotherCopyView> AnotherCopy;
  std::optional<JobResultView> LastJob;
  bool PrintingEnabled = false;
  bool PaymentsEnabled = false;
  std::string PaymentMode;
  std::string PayProvider, PayName, PayTransport, PayAddress, PayTerminalID, PayExchangeDir, PayCLIPath, PayCLIArgs;
  bool PayPrintSlip = false;
  std::vector<config::PaymentTerminalEntry> PaymentTerminals;
  std::optional<PayResultView> LastPayment;
  std::vector<api::VenuePrinter> VenuePrinters;
  std::vector<HistoryItemView> Jobs;
  int64_t RTTMs = 0;
  std::string StartedAt;
  bool NeedsMove = false;
  bool Autostart = false;
  std::string OS;
  bool DockIcon = true;
  bool TrayIcon = true;
  std::string Theme = "system";
  std::string Server;
  bool UpdateAvailable = false;
  std::string LatestVersion;
  bool UpdateReady = false;
  bool UpdateBusy = false;
  std::string UpdateError;
  int UpdateProgress = 0;
  bool UpdateAutoCheck = false;
  bool UpdateAutoInstall = false;
  int UpdateInstallHour = 0;
  // Keyed by printer name ("tcp://host:port"); only printers asked so far.
  std::map<std::string, PrinterHealthView> PrinterHealth;
  // What each checked network printer said it is, kept across restarts.
  std::map<std::string, config::PrinterModel> PrinterModels;
  bool KeepJobPictures = true;

  static auto jsonFields() {
    using S = State;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{
        F("lang", &S::Lang),
        F("version", &S::Version),
        F("build_date", &S::BuildDate, omit),
        F("arch", &S::Arch, omit),
        F("paired", &S::Paired),
        F("venue", &S::Venue),
        F("venue_logo", &S::VenueLogo, omit),
        F("device", &S::Device),
        F("hostname", &S::Hostname),
        F("printer", &S::Printer),
        F("paper_width", &S::PaperWidth),
        F("printers", &S::Printers),
        F("virtual_printers", &S::VirtualPrinters),
        F("network_printers", &S::NetworkPrinters),
        F("online", &S::Online),
        F("running", &S::Running),
        F("error", &S::Error, omit),
        F("another_copy", &S::AnotherCopy, omit),
        F("last_job", &S::LastJob, omit),
        F("printing_enabled", &S::PrintingEnabled),
        F("payments_enabled", &S::PaymentsEnabled),
        F("payment_mode", &S::PaymentMode),
        F("pay_provider", &S::PayProvider, omit),
        F("pay_name", &S::PayName, omit),
        F("pay_transport", &S::PayTransport, omit),
        F("pay_address", &S::PayAddress, omit),
        F("pay_terminal_id", &S::PayTerminalID, omit),
        F("pay_exchange_dir", &S::PayExchangeDir, omit),
        F("pay_cli_path", &S::PayCLIPath, omit),
        F("pay_cli_args", &S::PayCLIArgs, omit),
        F("pay_print_slip", &S::PayPrintSlip),
        F("payment_terminals", &S::PaymentTerminals, omit),
        F("last_payment", &S::LastPayment, omit),
        F("venue_printers", &S::VenuePrinters, omit),
        F("jobs", &S::Jobs, omit),
        F("rtt_ms", &S::RTTMs, omit),
        F("started_at", &S::StartedAt, omit),
        F("needs_move", &S::NeedsMove),
        F("autostart", &S::Autostart),
        F("os", &S::OS),
        F("dock_icon", &S::DockIcon),
        F("tray_icon", &S::TrayIcon),
        F("theme", &S::Theme),
        F("server", &S::Server),
        F("update_available", &S::UpdateAvailable),
        F("latest_version", &S::LatestVersion, omit),
        F("update_ready", &S::UpdateReady),
        F("update_busy", &S::UpdateBusy),
        F("update_error", &S::UpdateError, omit),
        F("update_progress", &S::UpdateProgress, omit),
        F("update_auto_check", &S::UpdateAutoCheck),
        F("update_auto_install", &S::UpdateAutoInstall),
        F("update_install_hour", &S::UpdateInstallHour),
        F("printer_health", &S::PrinterHealth, omit),
        F("printer_models", &S::PrinterModels, omit),
        F("keep_job_pictures", &S::KeepJobPictures),
    };
  }
};

// What a command answers ("Result" in the interface's terms).
struct CommandResult {
  bool OK = false;
  std::string Error;   // an error code ("save_failed", ...)
  std::string Detail;  // the error's message, or a success code ("already_added")
  app::State State;
  static auto jsonFields() {
    using R = CommandResult;
    using json::F;
    return std::tuple{F("ok", &R::OK), F("error", &R::Error, json::OmitEmpty),
                      F("detail", &R::Detail, json::OmitEmpty), F("state", &R::State)};
  }
};

struct LogoResult {
  bool OK = false;
  std::string DataURL;
  std::string Error;
  static auto jsonFields() {
    using R = LogoResult;
    using json::F;
    return std::tuple{F("ok", &R::OK), F("data_url", &R::DataURL, json::OmitEmpty),
                      F("error", &R::Error, json::OmitEmpty)};
  }
};

// What JobImage answers: the picture as a "data:" URL, like LogoResult,
// and the printer the job went to.
struct JobImageResult {
  bool OK = false;
  std::string DataURL;
  std::string Error;  // "not_found", "read_failed"
  std::string Printer;
  static auto jsonFields() {
    using R = JobImageResult;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("ok", &R::OK), F("data_url", &R::DataURL, omit), F("error", &R::Error, omit),
                      F("printer", &R::Printer, omit)};
  }
};

// A printer announced on the local network, offered for adding.
struct FoundPrinterView {
  std::string Name;     // model text or service name
  std::string Address;  // "host:port", the argument AddNetworkPrinter takes
  std::string Host;     // announced host name
  bool Added = false;   // already among the network printers
  static auto jsonFields() {
    using T = FoundPrinterView;
    using json::F;
    return std::tuple{F("name", &T::Name), F("address", &T::Address), F("host", &T::Host, json::OmitEmpty),
                      F("added", &T::Added)};
  }
};

// What FindNetworkPrinters answers: an empty list when nothing announces
// itself or no discovery daemon runs.
struct FoundPrintersResult {
  bool OK = false;
  std::vector<FoundPrinterView> Printers;
  std::string Error;   // "browse_failed"
  std::string Detail;  // the failure's message
  static auto jsonFields() {
    using R = FoundPrintersResult;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("ok", &R::OK), F("printers", &R::Printers), F("error", &R::Error, omit),
                      F("detail", &R::Detail, omit)};
  }
};

// A printer plugged into this computer that has no queue yet.
struct AttachedPrinterView {
  std::string URI;   // the argument SetupPrinter takes
  std::string Name;  // maker and model, else the device's description
  std::string Maker, Model;
  static auto jsonFields() {
    using T = AttachedPrinterView;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("uri", &T::URI), F("name", &T::Name), F("maker", &T::Maker, omit),
                      F("model", &T::Model, omit)};
  }
};

// What AttachedPrinters answers: what the last discovery found.
struct AttachedPrintersResult {
  bool OK = false;
  std::vector<AttachedPrinterView> Printers;
  bool Searching = false;  // no discovery has ended yet: the list is not known
  std::string Error;       // "not_allowed", "discovery_failed"
  std::string Detail;      // for "not_allowed" the administrator's commands, one a line
  static auto jsonFields() {
    using R = AttachedPrintersResult;
    using json::F;
    constexpr bool omit = json::OmitEmpty;
    return std::tuple{F("ok", &R::OK), F("printers", &R::Printers), F("searching", &R::Searching, omit),
                      F("error", &R::Error, omit), F("detail", &R::Detail, omit)};
  }
};

// The self-update status shown in the State.
struct updateInfo {
  bool available = false;
  std::string latest;
  bool ready = false;
  bool busy = false;
  std::string err;
  // Why the release installed last did not start: shown until the user
  // installs again, whatever the checks meanwhile say.
  std::string failedTrial;
  int progressPct = 0;
};

}  // namespace vv::app
