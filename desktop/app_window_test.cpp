// The window with the real interface and the real application service
// against the sandbox service and a virtual printer: the page boots on this
// process's web engine (or in the real window program), the tray and menus
// follow the language and the connection, pairing through the page starts
// the runner, and a job prints and a card is paid, also while the window
// process is killed.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenuBar>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "base/test_scoped_env.h"
#include "base/json.h"
#include "base/test_silent_server.h"
#include "config/config.h"
#include "cli/sandbox_fixture.h"
#include "service/xdg_autostart.h"
#include "testing/desktop_rig.h"
#include "testing/gui_test.h"

namespace vv::desktop {
namespace {

using cli::testing::Home;
using cli::testing::Process;
using cli::testing::Sandbox;
using namespace testing;


class RealApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.Started()) << sandbox_.Output();
    app::Options o;
    o.defaultServer = sandbox_.URL();
    o.autostart = &autostart_;
    app_ = std::make_unique<app::App>(log_, "en", o);
    rig_ = std::make_unique<DesktopRig>(
        *app_,
        WindowRequests{.hide = [this] { app_->hideWindow(); },
                       .about = [this] { app_->openTab("about"); },
                       .quit = [this] { app_->quit(); }},
        TrayActions{.openTab = [this](const std::string& t) { app_->openTab(t); }, .quit = [this] { app_->quit(); }},
        Starter());
    app_->attach(*rig_->shell);
    app_->started(true);
  }
  // The rig goes first, then the App.
  void TearDown() override {
    if (app_) app_->shutdown();
    rig_.reset();
  }
  virtual WindowStarter* Starter() { return nullptr; }

  WebPage& Page() { return *rig_->Page(); }
  bool Drawn() {
    if (!rig_->Page()) return false;
    auto v = Eval(Page(),
                  "(() => { const s = document.getElementById('bootSplash'), r = document.getElementById('appRoot');"
                  " return !!s && !!r && s.hidden && !r.hidden; })()",
                  1s);
    return v && v->toBool();
  }
  bool Shown(const char* id) {
    auto v = Eval(Page(), QString("!!document.getElementById('%1') && !document.getElementById('%1').hidden").arg(id), 1s);
    return v && v->toBool();
  }
  QString MenuItem(int menu, int item) {
    return rig_->Window()->menuBar()->actions()[menu]->menu()->actions()[item]->text();
  }

  Home home_;
  // The process's own environment pointed at a private home while a test runs.
  test_support::ScopedEnv env_{[this] {
    auto vars = home_.Env();
    vars.emplace_back("XDG_RUNTIME_DIR", home_.Dir());
    return vars;
  }()};
  Sandbox sandbox_{home_, "DESK42"};
  MemoryLogger log_;
  service::XdgAutostart autostart_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<DesktopRig> rig_;
};

TEST_F(RealApp, PageBootsInEachLanguageWithTrayAndMenusToMatch) {
  // How soon it is drawn is measured by scripts/measure-desktop.
  ASSERT_TRUE(PumpUntil([&] { return Drawn(); }, 20s)) << "the first State was not drawn";
  EXPECT_TRUE(Shown("viewPair"));
  EXPECT_FALSE(Shown("viewReady"));

  struct Case {
    const char* lang;
    QString status, open, about, edit;
  };
  const Case cases[] = {
      {"ru", "○ Не подключено", "Открыть приложение", "О программе Vedadu Vevad", "Правка"},
      {"en", "○ Not connected", "Open application", "About Vedadu Vevad", "Edit"},
      {"ka", "○ არ არის დაკავშირებული", "აპლიკაციის გახსნა", "პროგრამის შესახებ Vedadu Vevad", "რედაქტირება"},
  };
  const QString shots = QString::fromLocal8Bit(std::getenv("VV_SHOT_DIR") ? std::getenv("VV_SHOT_DIR") : "screenshots");
  QDir().mkpath(shots);
  for (const char* theme : {"light", "dark"})
  for (const Case& c : cases) {
    SCOPED_TRACE(theme);
    auto themed = Await(Page(), QString("vvBridge.call('App.SetTheme', '%1')").arg(theme));
    ASSERT_TRUE(themed && themed->find(R"("ok":true)") != std::string::npos) << themed.value_or("no answer");
    auto r = Await(Page(), QString("vvBridge.call('App.SetLanguage', '%1')").arg(c.lang));
    ASSERT_TRUE(r && r->find(R"("ok":true)") != std::string::npos) << c.lang << ": " << r.value_or("no answer");
    EXPECT_TRUE(PumpUntil([&] {
      return Eval(Page(), "document.documentElement.lang", 1s).value_or("").toString() == c.lang &&
             rig_->tray->Open()->text() == c.open;
    })) << c.lang;
    EXPECT_EQ(rig_->tray->Status()->text(), c.status) << c.lang;
    EXPECT_EQ(rig_->tray->Icon().toolTip(), "Vedadu Vevad — " + c.status) << c.lang;
    EXPECT_EQ(MenuItem(0, 0), c.about) << c.lang;
    EXPECT_EQ(rig_->Window()->menuBar()->actions()[1]->text(), c.edit) << c.lang;
    // The menu bar follows the theme: dark labels on a light bar, or the reverse.
    const QPalette bar = rig_->Window()->menuBar()->palette();
    EXPECT_EQ(bar.color(QPalette::Window).lightness() < 128, std::string(theme) == "dark");
    EXPECT_GT(std::abs(bar.color(QPalette::Window).lightness() - bar.color(QPalette::WindowText).lightness()), 120);
    PumpUntil([] { return false; }, 500ms);  // let the page finish drawing
    EXPECT_TRUE(rig_->Window()->grab().save(shots + "/desktop-" + theme + "-" + c.lang + ".png")) << c.lang;
  }
  for (const auto& line : rig_->log.Lines()) EXPECT_FALSE(line.starts_with("page: ")) << "script error: " << line;

  // The policy the page carries holds in the window: a script slipped into
  // the page does not run.
  auto ran = Eval(Page(),
                  "(() => { const s = document.createElement('script'); s.textContent = 'window.vvInjected = 1';"
                  " document.body.append(s); return window.vvInjected === 1; })()",
                  1s);
  ASSERT_TRUE(ran);
  EXPECT_FALSE(ran->toBool());
}

TEST_F(RealApp, PairingThroughThePageStartsTheRunnerAndAJobPrints) {
  ASSERT_TRUE(PumpUntil([&] { return Drawn(); }, 20s));
  std::string out = home_.Dir() + "/printed";
  std::filesystem::create_directories(out);
  Process printer({cli::testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", out}, home_.Env());
  auto listening = printer.WaitFor("listening on ");
  ASSERT_TRUE(listening) << printer.Output();

  auto paired = Await(Page(), "vvBridge.call('App.Pair', 'DESK42', 'Till 1')");
  ASSERT_TRUE(paired && paired->find(R"("ok":true)") != std::string::npos) << paired.value_or("no answer");
  EXPECT_TRUE(PumpUntil([&] { return Shown("viewReady"); })) << "the dashboard follows the pairing";
  EXPECT_TRUE(PumpUntil([&] { return rig_->tray->Status()->text() == "● Online"; }, 20s))
      << rig_->tray->Status()->text().toStdString();

  // The venue's settings name the printer; a switch turned on in the page
  // wakes the runner, whose next heartbeat brings them at once.
  const std::string printerName = "tcp://" + cli::testing::After(*listening, "listening on ");
  sandbox_.Admin("POST", "/admin/api/config", R"({"printer": ")" + printerName + R"(", "poll_seconds": 1})");
  Await(Page(), "vvBridge.call('App.SetPrintingEnabled', true)");
  EXPECT_TRUE(PumpUntil([&] {
    auto st = app_->Call("State", "");
    return st && st->find(R"("printer":")" + printerName) != std::string::npos;
  }, 20s));
  sandbox_.Admin("POST", "/admin/api/jobs", R"({"sample": "receipt", "type": "receipt"})");
  EXPECT_TRUE(printer.WaitFor("bytes", 30s)) << printer.Output();

  // Closing the window hides it; the runner goes on.
  rig_->Window()->close();
  EXPECT_TRUE(PumpUntil([&] { return !rig_->Window()->isVisible(); }));
  auto state = app_->Call("State", "");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(R"("running":true)"), std::string::npos) << *state;
  EXPECT_NE(state->find(R"("online":true)"), std::string::npos) << *state;

  // The tray's about item brings the window back on the about tab.
  rig_->tray->About()->trigger();
  EXPECT_TRUE(PumpUntil([&] { return rig_->Window()->isVisible() && Shown("tabAbout"); }));

  // The server stops answering: the status line says so.
  sandbox_.Admin("POST", "/admin/api/faults", R"({"path_prefix": "/api/", "status": 503, "count": 100000})");
  EXPECT_TRUE(PumpUntil([&] { return rig_->tray->Status()->text() == "○ Offline"; }, 30s))
      << rig_->tray->Status()->text().toStdString();
}

// A tray program's window is hidden most of the time, and after a while
// hidden its process ends (60 s; shortened here). The tray's About then
// starts a new one, and the tab must survive the page's boot.
TEST_F(RealApp, TrayAboutAfterTheHiddenWindowEndedOpensAbout) {
  ASSERT_TRUE(PumpUntil([&] { return Drawn(); }, 20s));
  rig_->host->SetEndDelay(100ms);
  rig_->Window()->close();
  ASSERT_TRUE(PumpUntil([&] { return !rig_->host->Running() && !rig_->Client(); })) << "the hidden window ends";

  rig_->tray->About()->trigger();
  EXPECT_TRUE(PumpUntil([&] { return rig_->Window() && rig_->Window()->isVisible() && Drawn() && Shown("tabAbout"); },
                        20s))
      << "the page came back on another tab";
  // A round trip through the page server and two frames later, whatever the
  // App had sent the page before has been drawn.
  ASSERT_TRUE(Await(Page(),
                    "vvBridge.call('App.State').then(() => new Promise(r => "
                    "requestAnimationFrame(() => requestAnimationFrame(r))))"));
  EXPECT_TRUE(Shown("tabAbout")) << "and stays there";

  // Asked again while the page lives: the tab follows at once.
  rig_->tray->Settings()->trigger();
  EXPECT_TRUE(PumpUntil([&] { return Shown("tabSettings"); }));
}

// Quitting while commands wait on a server that never answers: shutdown
// ends them within its 3 s and their answers reach the page; the window,
// tray and shell then go before the App without any of them being used
// afterwards (run this under AddressSanitizer to see that part).
TEST_F(RealApp, QuitWhileCommandsRunLeavesNothingBehind) {
  ASSERT_TRUE(PumpUntil([&] { return Drawn(); }, 20s));
  auto paired = app_->Call("Pair", R"(["DESK42", "Till 1"])");
  ASSERT_TRUE(paired && paired->find(R"("ok":true)") != std::string::npos) << paired.value_or("no answer");
  test_support::SilentServer silent;
  ASSERT_TRUE(config::Update([&](config::Config& c) { c.Server = silent.URL(); }).ok());
  Eval(Page(),
       "window.vvSettled = 0; const settle = (p) => p.catch(() => {}).finally(() => vvSettled++);"
       "for (const c of ['CheckServer', 'RefreshPrinters']) settle(vvBridge.call('App.' + c));"
       "settle(vvBridge.call('App.SetPrintingEnabled', true)); true");
  ASSERT_TRUE(PumpUntil([&] { return silent.WaitForRequests(3, 0ms); }, 20s)) << "the commands wait on the server";

  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(app_->shutdown()) << "nothing is left running";

  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  // What the commands answered reaches the page: none is left waiting.
  EXPECT_TRUE(PumpUntil([&] {
    auto settled = Eval(Page(), "window.vvSettled", 1s);
    return settled && settled->toInt() == 3;
  }, 20s)) << "a command the shutdown ended never answered the page";
}

// The same with the real window program in a process of its own.
class RealAppWithWindowProgram : public RealApp {
 protected:
  WindowStarter* Starter() override { return &programs_; }
  WindowProcesses programs_{QString::fromStdString(cli::testing::BinDir() + "/vedadu-vevad-window"), log_};
};

// The window processes this process started that run now.
std::vector<pid_t> WindowProcessesOfThisProcess() {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string pid, name, state;
    pid_t parent = 0;
    if (!(stat >> pid >> name >> state >> parent)) continue;
    if (parent == ::getpid() && name == "(vedadu-vevad-wi)" && state != "Z") out.push_back(std::stoi(pid));
  }
  return out;
}

std::string JobStatus(Sandbox& sandbox) {
  auto jobs = sandbox.Admin("GET", "/admin/api/jobs");
  const json::Value* list = jobs.Find("jobs");
  if (!list || list->items.empty()) return "";
  const json::Value* status = list->items.back().Find("status");
  return status ? status->text : "";
}

// The card terminal: a bank console program played by a script. It notes
// each run, holds the payment while its pause file is there, then approves.
struct Bank {
  explicit Bank(const Home& home)
      : runs(home.Dir() + "/bank-runs"), pause(home.Dir() + "/bank-pause"), script(home.Dir() + "/bank.sh") {
    std::ofstream(pause) << "paused";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "echo \"$1\" >> " << runs << "\n"
                          << "while [ -f " << pause << " ]; do sleep 0.05; done\n"
                          << "echo APPROVED\necho RRN 123456789012\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // The device's terminals as the service holds them.
  std::string Terminals() const {
    return R"("terminals": [{"provider": "cli", "cli_path": ")" + script +
           R"(", "cli_args": "{operation_id}", "enabled": true}])";
  }
  // How many times the program ran for an operation.
  int Runs(const std::string& operation) const {
    std::ifstream in(runs);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line == operation;
    return n;
  }
  void Approve() const { std::filesystem::remove(pause); }

  std::string runs, pause, script;
};

// The result the sandbox was told for an operation (its status), or "".
std::string PaymentResult(Sandbox& sandbox, const std::string& operation) {
  auto answer = sandbox.Admin("GET", "/admin/api/payment-results");
  const json::Value* results = answer.Find("payment_results");
  if (!results) return "";
  for (const json::Value& r : results->items) {
    if (r.Find("operation_id")->text != operation) continue;
    auto body = json::Parse(r.Find("body")->text);
    const json::Value* status = body ? body->Find("status") : nullptr;
    return status ? status->text : "?";
  }
  return "";
}

// A killed window process takes neither a card payment under way nor the
// receipt waiting behind it with it: the agent (this test's process, which
// would not be here to check otherwise) reports the payment, prints and
// serves on, and the tray opens a new window.
TEST_F(RealAppWithWindowProgram, AWindowProcessKilledWhileACardIsPaidAndAReceiptWaitsTakesNothingWithItAndTheTrayOpensANewOne) {
  ASSERT_TRUE(PumpUntil(ProgramWindowShown, 20s)) << "the window program shows the window";
  auto windows = WindowProcessesOfThisProcess();
  ASSERT_EQ(windows.size(), 1u);

  std::string out = home_.Dir() + "/printed";
  std::filesystem::create_directories(out);
  Process printer({cli::testing::CLI(), "virtual-printer", "--listen", "127.0.0.1:0", "--out", out}, home_.Env());
  auto listening = printer.WaitFor("listening on ");
  ASSERT_TRUE(listening) << printer.Output();
  auto paired = app_->Call("Pair", R"(["DESK42", "Till 1"])");
  ASSERT_TRUE(paired && paired->find(R"("ok":true)") != std::string::npos) << paired.value_or("no answer");
  const std::string printerName = "tcp://" + cli::testing::After(*listening, "listening on ");
  Bank bank(home_);
  sandbox_.Admin("POST", "/admin/api/config",
                 R"({"printer": ")" + printerName + R"(", "poll_seconds": 1, )" + bank.Terminals() + "}");
  ASSERT_TRUE(app_->Call("SetPrintingEnabled", "[true]"));
  ASSERT_TRUE(PumpUntil([&] {
    auto st = app_->Call("State", "");
    return st && st->find(R"("printer":")" + printerName) != std::string::npos;
  }, 20s));

  auto queued = sandbox_.Admin("POST", "/admin/api/operations", R"({"amount_cents": 1250})");
  const json::Value* operation = queued.Find("operation");
  operation = operation ? operation->Find("operation") : nullptr;
  ASSERT_TRUE(operation && operation->Find("id")) << "the sandbox queues the payment";
  const std::string paying = operation->Find("id")->text;
  ASSERT_TRUE(PumpUntil([&] { return bank.Runs(paying) == 1; }, 30s)) << "the terminal is paying";

  // The agent takes no job while a payment is at the terminal: the receipt
  // waits its turn, and the window process is killed meanwhile.
  sandbox_.Admin("POST", "/admin/api/jobs", R"({"sample": "receipt", "type": "receipt"})");
  ::kill(windows[0], SIGKILL);
  EXPECT_TRUE(PumpUntil([&] { return rig_->log.Contains("window: the window process has gone"); }));
  EXPECT_FALSE(rig_->host->Running());
  EXPECT_EQ(PaymentResult(sandbox_, paying), "") << "the payment was still at the terminal";

  bank.Approve();
  EXPECT_TRUE(PumpUntil([&] { return PaymentResult(sandbox_, paying) == "approved"; }, 30s))
      << "the payment's result is reported: " << PaymentResult(sandbox_, paying);
  EXPECT_EQ(bank.Runs(paying), 1) << "the card is charged once";
  EXPECT_TRUE(printer.WaitFor("bytes", 30s)) << printer.Output();
  EXPECT_TRUE(PumpUntil([&] { return JobStatus(sandbox_) == "done"; }, 30s)) << "the job is acknowledged";

  rig_->tray->About()->trigger();
  ASSERT_TRUE(PumpUntil([&] { return WindowProcessesOfThisProcess().size() == 1; }, 20s));
  EXPECT_NE(WindowProcessesOfThisProcess()[0], windows[0]) << "a new window process";
  EXPECT_TRUE(PumpUntil([&] { return rig_->host->OnScreen() && ProgramWindowShown(); }, 20s));
  auto state = app_->Call("State", "");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(R"("running":true)"), std::string::npos) << *state;
}

}  // namespace
}  // namespace vv::desktop
