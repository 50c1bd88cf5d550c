#pragma once
// The application service: the one object both front ends talk to. It owns
// what lives for the whole process (the runner while it runs, the
// single-instance lock, the venue-logo cache, the self-update status),
// answers the interface's commands with a fresh State, and reaches the GUI
// only through a Shell.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/runner.h"
#include "app/attached_scan.h"
#include "app/commands.h"
#include "app/shell.h"
#include "app/state.h"
#include "app/tasks.h"
#include "app/updater.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/log.h"
#include "payment/adapter.h"
#include "printer/dnssd.h"
#include "render/raster.h"
#include "service/autostart.h"

namespace vv::app {

// What differs between the real program and a test of it.
struct Options {
  // The running program's path; executable() when not set.
  std::function<std::string()> executable;
  // The computer's host name; hostName() when not set.
  std::function<std::string()> hostname;
  // The login start facility; service::SystemAutostart() when null.
  service::Autostart* autostart = nullptr;
  // The DNS-SD client that finds network printers; the system's when null.
  printer::DnsSdClient* dnssd = nullptr;
  // Times the waits between tries to take the lock another copy holds;
  // RealClock() when null.
  Clock* lockRetryClock = nullptr;
  // Build settings.
  std::string version;        // the build's version when empty
  std::string buildDate;      // the build's date when empty
  std::string defaultServer;  // the production server when empty
  std::string supportSite;    // the maker's website when empty
};

class App : public CommandTarget {
 public:
  App(Logger& log, std::string lang, Options options);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs a command of the interface by name (see command_table.cpp).
  Result<std::string> Call(std::string_view name, std::string_view json_args) override;

  // ---- Lifecycle ----
  // Stores the front end, builds the menus, starts the runner when paired
  // and shows the right tray status. Change events start from here.
  void attach(Shell& shell);
  // The front end has started: theme, tray visibility, and the window
  // unless the program was started hidden; an update on trial is
  // confirmed, and the release it replaced goes.
  void started(bool show);
  // The front end's shutdown hook: the App's context ends (every command,
  // task and wait under it stops), the runner is stopped (waited for at
  // most 3 s), the lock released, and what still runs is waited for until
  // the same 3 s are up. No change events afterwards, and the shell is no
  // longer used. False when something still runs: the front end then ends
  // the process at once rather than free what that work uses.
  bool shutdown();
  // True once every background task started so far has ended, so the
  // change events of the commands answered so far have all gone out; false
  // when one still runs after limit (the runner and the update schedule run
  // until stopped).
  bool tasksEnded(std::chrono::milliseconds limit) {
    return tasks_.WaitUntil(std::chrono::steady_clock::now() + limit);
  }
  // Tray Quit and the Quit command: ends the front end, which then calls
  // shutdown.
  void quit();
  void startRunner();
  void stopRunner();
  // The computer is no longer paired: runner stopped, login start removed,
  // the interface told; the window shown when show is set.
  void unpaired(bool show);
  // Installs the login start for an installed copy of the program; the
  // error (also logged) when writing it failed.
  Result<> enableAutostart();
  // Set by the update component; attach calls it before building menus.
  std::function<void(App&)> initUpdater;

  // ---- State and events ----
  State state();
  CommandResult ok(std::string detail = "");
  CommandResult fail(std::string code, const Error* err = nullptr);
  // A failure of an operation that talked to the server.
  CommandResult apiErr(const Error& err);
  // Builds a State, emits it as "state" and refreshes the tray.
  void changed();
  // Wakes the runner (its next heartbeat goes out at once), then changed.
  void wake();
  updateInfo snapshotUpdate();
  void setUpdateInfo(const std::function<void(updateInfo&)>& mutate);

  // ---- Window, tray, texts ----
  std::string getLang() const;
  std::string tr(std::string_view key) const;
  void showWindow();
  void hideWindow();
  void openTab(const std::string& tab);
  void refreshTray(const State& s);
  void refreshTrayLabels();
  void setupAppMenu();
  bool dockIconEnabled();

  // ---- Commands ----
  CommandResult Pair(const std::string& code, const std::string& name);
  CommandResult Unpair();
  CommandResult TestPrinter(const std::string& printer, const std::string& purpose);
  CommandResult TestPrint();
  CommandResult AddNetworkPrinter(const std::string& address);
  CommandResult RemoveNetworkPrinter(const std::string& address);
  CommandResult SetPrinter(const std::string& printer);
  CommandResult SetPaperWidth(int width);
  CommandResult SetPrintingEnabled(bool on);
  CommandResult SetPaymentsEnabled(bool on);
  CommandResult AddVenuePrinter(const std::string& systemName, const std::string& purpose, int paperWidth);
  CommandResult UpdateVenuePrinter(int64_t id, const std::string& purpose, int paperWidth, bool autoPrint);
  CommandResult RemoveVenuePrinter(int64_t id);
  CommandResult RefreshPrinters();
  CommandResult CheckServer();
  LogoResult FetchVenueLogo(const std::string& url);
  CommandResult SetAutostart(bool on);
  CommandResult SetLanguage(const std::string& lang);
  CommandResult SetTheme(const std::string& theme);
  CommandResult SetDockIcon(bool visible);
  CommandResult SetTrayIcon(bool visible);
  // Pictures of printed receipts (job_picture_commands.cpp).
  JobImageResult JobImage(int64_t image);
  CommandResult SetKeepJobPictures(bool on);
  // Which printer is at an address, and the printers announced on the
  // network (network_printer_commands.cpp).
  CommandResult CheckNetworkPrinter(const std::string& address);
  FoundPrintersResult FindNetworkPrinters();
  // Printers plugged into this computer: what the last discovery found
  // (the next one starts in the background), and setting one up as a raw
  // queue (attached_printer_commands.cpp).
  AttachedPrintersResult AttachedPrinters();
  CommandResult SetupPrinter(const std::string& uri, const std::string& name);
  // Sends a kept picture's dots to the job's printer, or to printer when
  // it is not empty (job_picture_commands.cpp).
  CommandResult PrintAgain(int64_t image, const std::string& printer);
  void OpenSupport();
  void OpenWebsite();
  std::vector<payment::Provider> PaymentProviders();
  CommandResult SavePaymentTerminal(int64_t id, const std::string& provider, const std::string& transport,
                                    const std::string& address, const std::string& terminalID,
                                    const std::string& exchangeDir, const std::string& cliPath,
                                    const std::string& cliArgs, const std::string& name, bool printSlip);
  CommandResult SetPaymentTerminalEnabled(int64_t id, bool on);
  CommandResult ClearPaymentTerminal(int64_t id);
  CommandResult TestPaymentTerminal(const std::string& provider, const std::string& transport,
                                    const std::string& address, const std::string& exchangeDir,
                                    const std::string& cliPath);
  void HideWindow();
  void Quit();

  // ---- Self-update (update_commands.cpp, update_schedule.cpp) ----
  // Sets up the update component and starts the schedule; newApp makes
  // initUpdater call it.
  void setupUpdater(UpdaterOptions options = {});
  CommandResult CheckForUpdates();
  CommandResult InstallUpdate();
  CommandResult RestartAfterUpdate();
  CommandResult SetUpdateAutoCheck(bool on);
  CommandResult SetUpdateAutoInstall(bool on);
  CommandResult SetUpdateInstallHour(int hour);
  void runUpdateCheck();
  void maybeAutoInstall();

  // The test print's purpose and paper width for a printer (width 0: the
  // printer's configured width).
  std::pair<std::string, int> resolveTestTarget(const std::string& printer, std::string purpose);
  // Keeps the test page's picture and adds the row to the history.
  void recordTestJob(const config::Config& cfg, const std::optional<Error>& printErr, const std::string& purpose,
                     const std::string& printer, render::Raster&& drawn);

 private:
  std::shared_ptr<agent::Runner> currentRunner();
  void loop(Context ctx, std::shared_ptr<agent::Runner> runner, std::shared_ptr<Signal> done);
  bool acquireLock(const Context& ctx);
  void releaseLock();
  void applyVenuePrinters(const std::vector<api::VenuePrinter>& printers);
  // Keeps what a checked network printer said it is in the configuration.
  void rememberModel(const std::string& name, const std::string& maker, const std::string& model);
  using PrintFailureLog = std::function<void(const std::string& printer, const std::string& purpose, const Error&)>;
  enum class PrinterCheck { MustBeListed, AsConfigured };
  CommandResult printTest(const config::Config& cfg, std::string name, const std::string& purpose,
                          PrinterCheck check, const PrintFailureLog& logFailure);
  void syncTerminalToServer(const config::Config& saved, bool isNew, const config::PaymentTerminalEntry& entry);
  std::string programPath();
  // Ends with the App (shutdown or destruction): the parent of every
  // command's, task's and runner's context.
  const Context& life() const { return life_; }
  std::string websiteURL();
  Shell* shell() const { return shell_.load(); }
  void updateCheckLoop(const Context& ctx);
  void onUpdateEvent(const update::Event& e);
  // Logs "what: message", shows the message as the update error and fails
  // the command with code.
  CommandResult updateFailed(std::string_view what, std::string code, const Error& err);
  void restartAfterAnswer(Updating& u, Shell& sh);
  // prepared: the shell that gave up its channels for the restart, if any.
  void restartAfterUpdateFailed(const Error& err, Shell* prepared);
  // Sweeps the release that an update replaced, once per run.
  void removeReplacedRelease();
  // Ends the update schedule (at its next wait; a check or install under
  // way finishes first).
  void stopUpdater();

  Logger& log_;
  Options opts_;
  service::Autostart& autostart_;
  Context life_ = Context::Background();
  CancelFunc endLife_;

  mutable std::mutex langMu_;
  std::string lang_;

  std::atomic<Shell*> shell_{nullptr};
  std::atomic<bool> quitting_{false};
  std::atomic<bool> restartPending_{false};  // RestartAfterUpdate answered, the restart follows
  std::atomic<bool> progressRedrawPending_{false};  // a download progress redraw is on its way
  std::atomic<bool> windowShown_{false};

  std::mutex mu_;  // runner_, cancel_, done_
  std::shared_ptr<agent::Runner> runner_;
  CancelFunc cancel_;
  std::shared_ptr<Signal> done_;

  std::mutex logoMu_;
  std::map<std::string, std::string> logoCache_;  // URL -> data URL; "" = known unavailable

  std::mutex lockMu_;  // held for the whole wait for the single-instance lock
  std::function<void()> lockRelease_;
  std::atomic<bool> lockBusy_{false};

  std::mutex updateMu_;
  updateInfo update_;
  std::atomic<std::shared_ptr<Updating>> updating_;
  std::atomic<bool> manualCheckInProgress_{false};

  std::mutex trayMu_;
  std::string trayStatus_;  // the status line last shown; empty before attach

  AttachedScan attached_;

  Tasks tasks_;  // last member: waited for before anything else goes away
};

// The look of the native parts for a configured theme ("dark", "light",
// anything else follows the system).
Appearance appearanceFor(std::string_view theme);

// Creates the App; its language is the configured one when the
// configuration names "ru", "en" or "ka", else the system's.
std::unique_ptr<App> newApp(Logger& log, Options options = {});

// The "--uninstall" steps: unpair (server told within 10 s when it can),
// remove the login start, delete the application directory. Every step is
// tried; the first error that a step other than the unpairing met.
Result<> Uninstall(service::Autostart& autostart);

}  // namespace vv::app
