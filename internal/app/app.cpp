// The App's construction, its State and the common answers of commands.
#include "app/app.h"
#include "update/trial.h"

#include "agent/device_ops.h"
#include "agent/identity.h"
#include "agent/picture_writer.h"
#include "api/errors.h"
#include "app/menu_texts.h"
#include "app/platform.h"
#include "base/build_settings.h"
#include "base/json_codec.h"
#include "base/time.h"
#include "config/config.h"
#include "config/secret.h"
#include "locale/locale.h"
#include "lock/holder.h"
#include "payment/select.h"
#include "printer/health.h"
#include "printer/printer.h"

namespace vv::app {
namespace {

bool supportedLang(std::string_view l) { return l == "ru" || l == "en" || l == "ka"; }
bool supportedTheme(std::string_view t) { return t == "system" || t == "light" || t == "dark"; }

Options withDefaults(Options o) {
  if (!o.executable) o.executable = executable;
  if (!o.hostname) o.hostname = hostName;
  if (o.version.empty()) o.version = build::kVersion;
  if (o.buildDate.empty()) o.buildDate = build::kBuildDate;
  if (o.defaultServer.empty()) o.defaultServer = build::kProductionServer;
  if (o.supportSite.empty()) o.supportSite = build::kSupportSite;
  return o;
}

}  // namespace

App::App(Logger& log, std::string lang, Options options)
    : log_(log),
      opts_(withDefaults(std::move(options))),
      autostart_(opts_.autostart ? *opts_.autostart : service::SystemAutostart()),
      lang_(std::move(lang)) {
  std::tie(life_, endLife_) = WithCancel(Context::Background());
  // Started again after the new release failed its trial (the watcher has
  // recorded it as rejected already): said from the first answer on, which
  // may come before the updater is set up.
  if (auto why = update::FailedTrial()) {
    log_.Logf("update: {}", *why);
    update_.failedTrial = *why;
  }
}

App::~App() {
  quitting_ = true;
  endLife_();
  stopUpdater();
  stopRunner();
  releaseLock();
  tasks_.Wait();
  // Test pages' pictures may still log through log_.
  agent::SharedPictureWriter().Drain();
}

std::unique_ptr<App> newApp(Logger& log, Options options) {
  std::string lang;
  if (auto cfg = config::Load(); cfg && supportedLang(cfg->Language)) lang = cfg->Language;
  if (lang.empty()) lang = locale::Detect();
  auto app = std::make_unique<App>(log, lang, std::move(options));
  app->initUpdater = [](App& a) { a.setupUpdater(); };
  return app;
}

std::string App::getLang() const {
  std::lock_guard lk(langMu_);
  return lang_;
}

std::string App::tr(std::string_view key) const { return translate(menuTexts(), getLang(), key); }

std::string App::programPath() { return opts_.executable(); }

void App::attach(Shell& shell) {
  shell_ = &shell;
  if (initUpdater) initUpdater(*this);
  setupAppMenu();
  {
    std::lock_guard lk(trayMu_);
    trayStatus_ = tr("status_unpaired");
  }
  refreshTrayLabels();
  auto cfg = config::Load();
  if (cfg && agent::IsPaired(&*cfg)) {
    (void)enableAutostart();
    startRunner();
  }
  refreshTray(state());
}

void App::started(bool show) {
  if (auto cfg = config::Load(); cfg && shell()) {
    shell()->SetAppearance(appearanceFor(cfg->Theme));
    if (cfg->HideTrayIcon) shell()->SetTrayVisible(false);
  }
  if (show) showWindow();
  // The agent runs and the front end serves: a release started on trial
  // has shown that it works, and is swapped into its release folder; the
  // release an update replaced can go.
  update::ConfirmStarted();
  removeReplacedRelease();
}

State App::state() {
  State s;
  s.Lang = getLang();
  s.Version = opts_.version;
  s.BuildDate = opts_.buildDate;
  s.Arch = stateArch();
  s.OS = stateOS();
  s.Hostname = opts_.hostname();
  s.Server = opts_.defaultServer;

  auto loaded = config::Load();
  if (!loaded) {
    s.Error = loaded.error().Message();
    return s;
  }
  config::Config cfg = std::move(*loaded);
  if (!cfg.Server.empty()) s.Server = cfg.Server;
  s.DockIcon = !cfg.HideDockIcon;
  s.TrayIcon = !cfg.HideTrayIcon;
  cfg.MigratePaymentTerminals();
  s.PayProvider = payment::NormalizeProvider(cfg.PayProvider);
  s.PayName = cfg.PayName;
  s.PayTransport = cfg.PayTransport;
  s.PayAddress = cfg.PayAddress;
  s.PayTerminalID = cfg.PayTerminalID;
  s.PayExchangeDir = cfg.PayExchangeDir;
  s.PayCLIPath = cfg.PayCLIPath;
  s.PayCLIArgs = cfg.PayCLIArgs;
  s.PayPrintSlip = !cfg.PayNoSlip;
  s.PaymentTerminals = cfg.PaymentTerminals;

  if (supportedTheme(cfg.Theme)) s.Theme = cfg.Theme;
  s.Paired = agent::ShowsPaired(&cfg);
  s.Venue = cfg.VenueName;
  s.VenueLogo = cfg.VenueLogoURL;
  s.Device = cfg.DeviceName;

  if (auto healed = agent::PersistHealedNetwork(cfg)) cfg = std::move(*healed);

  s.Printer = cfg.Printer;
  s.PaperWidth = cfg.PaperWidth == 58 ? 58 : 80;
  s.Printers = agent::PrinterList(cfg);
  s.NetworkPrinters = cfg.NetworkPrinterList();
  if (!s.Printer.empty() && std::find(s.Printers.begin(), s.Printers.end(), s.Printer) == s.Printers.end())
    s.Printers.insert(s.Printers.begin(), s.Printer);
  auto addVirtual = [&](const std::string& name) {
    if (name.empty() || !printer::IsVirtual(name)) return;
    if (std::find(s.VirtualPrinters.begin(), s.VirtualPrinters.end(), name) == s.VirtualPrinters.end())
      s.VirtualPrinters.push_back(name);
  };
  addVirtual(s.Printer);
  for (const auto& p : s.Printers) addVirtual(p);

  s.NeedsMove = needsMove(programPath());
  s.Autostart = autostart_.Status() != service::kNotInstalled;

  if (auto runner = currentRunner()) {
    agent::Snapshot snap = runner->Snapshot();
    s.Running = snap.Running;
    s.Online = snap.Online;
    s.Error = snap.Error;
    if (snap.LastJob) s.LastJob = ViewOf(*snap.LastJob);
    s.PrintingEnabled = snap.PrintingEnabled;
    s.PaymentsEnabled = snap.PaymentsEnabled;
    if (snap.LastPayment) s.LastPayment = ViewOf(*snap.LastPayment);
    s.VenuePrinters = snap.VenuePrinters;
    for (const auto& h : snap.Jobs) s.Jobs.push_back(ViewOf(h));
    ClearGonePictures(s.Jobs);
    s.RTTMs = snap.RTTMs;
    s.PaymentMode = payment::AdapterMode();
    if (snap.StartedAt != WallTime{}) s.StartedAt = FormatRFC3339Local(snap.StartedAt);
  }
  if (lockBusy_) {
    s.Error = "another_copy";
    // Named so the user knows what to end: the desktop program, the
    // service, or a run in a terminal.
    if (auto dir = config::Dir())
      if (auto holder = lock::FindHolder(*dir))
        s.AnotherCopy = AnotherCopyView{holder->pid, holder->program, holder->service};
  }

  updateInfo u = snapshotUpdate();
  s.UpdateAvailable = u.available;
  s.LatestVersion = u.latest;
  s.UpdateReady = u.ready;
  s.UpdateBusy = u.busy;
  s.UpdateError = u.err.empty() ? u.failedTrial : u.err;
  s.UpdateProgress = u.progressPct;
  s.UpdateAutoCheck = cfg.UpdateAutoCheckEnabled();
  s.UpdateAutoInstall = cfg.UpdateAutoInstall;
  s.UpdateInstallHour = cfg.NormalizedUpdateHour();
  s.KeepJobPictures = cfg.KeepJobPictures();
  s.PrinterModels = cfg.PrinterModels;
  for (const auto& [name, health] : printer::ProcessHealth().All()) s.PrinterHealth[name] = ViewOf(health);
  return s;
}

CommandResult App::ok(std::string detail) {
  CommandResult r{.OK = true, .Detail = std::move(detail), .State = state()};
  tasks_.Go([this] { changed(); });
  return r;
}

CommandResult App::fail(std::string code, const Error* err) {
  return {.OK = false, .Error = std::move(code), .Detail = err ? err->Message() : "", .State = state()};
}

CommandResult App::apiErr(const Error& err) {
  if (err.Is(agent::ErrNotPaired())) return fail("not_paired", &err);
  if (err.Is(api::ErrRevoked())) {
    unpaired(true);
    return fail("revoked", &err);
  }
  if (err.As<api::HTTPError>()) return fail("server_error", &err);
  return fail("save_failed", &err);
}

void App::changed() {
  Shell* sh = shell();
  if (!sh || quitting_) return;
  State s = state();
  sh->Emit("state", json::Encode(s));
  refreshTray(s);
}

void App::wake() {
  if (auto runner = currentRunner()) runner->Wake();
  changed();
}

updateInfo App::snapshotUpdate() {
  std::lock_guard lk(updateMu_);
  return update_;
}

void App::setUpdateInfo(const std::function<void(updateInfo&)>& mutate) {
  std::lock_guard lk(updateMu_);
  mutate(update_);
}

std::shared_ptr<agent::Runner> App::currentRunner() {
  std::lock_guard lk(mu_);
  return runner_;
}

}  // namespace vv::app
