// The window with the real interface and the real application service, in
// this process, against the sandbox service and a virtual printer: the page
// boots on this web engine, the tray and menus follow the language and the
// connection, pairing through the page starts the runner, and a job prints.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenuBar>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "base/test_scoped_env.h"
#include "base/test_silent_server.h"
#include "config/config.h"
#include "bridge.h"
#include "cli/sandbox_fixture.h"
#include "main_window.h"
#include "qt_shell.h"
#include "service/xdg_autostart.h"
#include "testing/gui_test.h"
#include "testing/window_rig.h"
#include "tray.h"
#include "web_page.h"
#include "web_scheme.h"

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

    auto files = EmbeddedWebFiles();
    ASSERT_TRUE(files) << files.error().Message();
    rig_.Build(std::move(*files), *app_, pageLog_,
               WindowActions{
                   .quitting = [this] { return rig_.shell->Quitting(); },
                   .hideWindow = [this] { app_->hideWindow(); },
                   .about = [this] { app_->openTab("about"); },
                   .quit = [this] { app_->quit(); },
               },
               TrayActions{.openTab = [this](const std::string& t) { app_->openTab(t); },
                           .quit = [this] { app_->quit(); }});
    app_->attach(*rig_.shell);
    app_->started(true);
    rig_.page->load(QUrl(kStartURL));
  }
  // The rig (declared after the App) goes first, then the App.
  void TearDown() override {
    if (app_) app_->shutdown();
  }

  bool Drawn() {
    auto v = Eval(*rig_.page,
                  "(() => { const s = document.getElementById('bootSplash'), r = document.getElementById('appRoot');"
                  " return !!s && !!r && s.hidden && !r.hidden; })()",
                  1s);
    return v && v->toBool();
  }
  bool Shown(const char* id) {
    auto v = Eval(*rig_.page, QString("!!document.getElementById('%1') && !document.getElementById('%1').hidden").arg(id), 1s);
    return v && v->toBool();
  }
  QString MenuItem(int menu, int item) {
    return rig_.window->menuBar()->actions()[menu]->menu()->actions()[item]->text();
  }

  Home home_;
  // The process's own environment pointed at a private home while a test runs.
  test_support::ScopedEnv env_{[this] {
    auto vars = home_.Env();
    vars.emplace_back("XDG_RUNTIME_DIR", home_.Dir());
    return vars;
  }()};
  Sandbox sandbox_{home_, "DESK42"};
  MemoryLogger log_, pageLog_;
  service::XdgAutostart autostart_;
  std::unique_ptr<app::App> app_;
  WindowRig rig_;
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
  for (const Case& c : cases) {
    auto r = Await(*rig_.page, QString("vvBridge.call('App.SetLanguage', '%1')").arg(c.lang));
    ASSERT_TRUE(r && r->find(R"("ok":true)") != std::string::npos) << c.lang << ": " << r.value_or("no answer");
    EXPECT_TRUE(PumpUntil([&] {
      return Eval(*rig_.page, "document.documentElement.lang", 1s).value_or("").toString() == c.lang &&
             rig_.tray->Open()->text() == c.open;
    })) << c.lang;
    EXPECT_EQ(rig_.tray->Status()->text(), c.status) << c.lang;
    EXPECT_EQ(rig_.tray->Icon().toolTip(), "Vedadu Vevad — " + c.status) << c.lang;
    EXPECT_EQ(MenuItem(0, 0), c.about) << c.lang;
    EXPECT_EQ(rig_.window->menuBar()->actions()[1]->text(), c.edit) << c.lang;
    PumpUntil([] { return false; }, 500ms);  // let the page finish drawing
    EXPECT_TRUE(rig_.window->grab().save(shots + "/desktop-" + c.lang + ".png")) << c.lang;
  }
  EXPECT_TRUE(pageLog_.Lines().empty()) << "script errors: " << pageLog_.Lines().front();

  // The policy the page carries holds in the window: a script slipped into
  // the page does not run.
  auto ran = Eval(*rig_.page,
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

  auto paired = Await(*rig_.page, "vvBridge.call('App.Pair', 'DESK42', 'Till 1')");
  ASSERT_TRUE(paired && paired->find(R"("ok":true)") != std::string::npos) << paired.value_or("no answer");
  EXPECT_TRUE(PumpUntil([&] { return Shown("viewReady"); })) << "the dashboard follows the pairing";
  EXPECT_TRUE(PumpUntil([&] { return rig_.tray->Status()->text() == "● Online"; }, 20s))
      << rig_.tray->Status()->text().toStdString();

  // The venue's settings name the printer; a switch turned on in the page
  // wakes the runner, whose next heartbeat brings them at once.
  const std::string printerName = "tcp://" + cli::testing::After(*listening, "listening on ");
  sandbox_.Admin("POST", "/admin/api/config", R"({"printer": ")" + printerName + R"(", "poll_seconds": 1})");
  Await(*rig_.page, "vvBridge.call('App.SetPrintingEnabled', true)");
  EXPECT_TRUE(PumpUntil([&] {
    auto st = app_->Call("State", "");
    return st && st->find(R"("printer":")" + printerName) != std::string::npos;
  }, 20s));
  sandbox_.Admin("POST", "/admin/api/jobs", R"({"sample": "receipt", "type": "receipt"})");
  EXPECT_TRUE(printer.WaitFor("bytes", 30s)) << printer.Output();

  // Closing the window hides it; the runner goes on.
  rig_.window->close();
  EXPECT_FALSE(rig_.window->isVisible());
  auto state = app_->Call("State", "");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find(R"("running":true)"), std::string::npos) << *state;
  EXPECT_NE(state->find(R"("online":true)"), std::string::npos) << *state;

  // The tray's about item brings the window back on the about tab.
  rig_.tray->About()->trigger();
  EXPECT_TRUE(PumpUntil([&] { return rig_.window->isVisible() && Shown("tabAbout"); }));

  // The server stops answering: the status line says so.
  sandbox_.Admin("POST", "/admin/api/faults", R"({"path_prefix": "/api/", "status": 503, "count": 100000})");
  EXPECT_TRUE(PumpUntil([&] { return rig_.tray->Status()->text() == "○ Offline"; }, 30s))
      << rig_.tray->Status()->text().toStdString();
}

// A tray program's window is hidden most of the time, and after a while
// hidden its page is discarded (60 s; shortened here). The tray's About then
// boots the page afresh, and the tab must survive the boot.
TEST_F(RealApp, TrayAboutAfterTheHiddenPageWasDiscardedOpensAbout) {
  ASSERT_TRUE(PumpUntil([&] { return Drawn(); }, 20s));
  rig_.window->SetDiscardDelay(100ms);
  rig_.window->close();
  ASSERT_FALSE(rig_.window->isVisible());
  ASSERT_TRUE(PumpUntil([&] { return rig_.page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded; }))
      << "the hidden page is discarded";

  rig_.tray->About()->trigger();
  EXPECT_TRUE(PumpUntil([&] { return rig_.window->isVisible() && Drawn() && Shown("tabAbout"); }, 20s))
      << "the page came back on another tab";
  // A round trip through the bridge and two frames later, whatever the App
  // had sent the page before has been drawn.
  ASSERT_TRUE(Await(*rig_.page,
                    "vvBridge.call('App.State').then(() => new Promise(r => "
                    "requestAnimationFrame(() => requestAnimationFrame(r))))"));
  EXPECT_TRUE(Shown("tabAbout")) << "and stays there";

  // Asked again while the page lives: the tab follows at once.
  rig_.tray->Settings()->trigger();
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
  Eval(*rig_.page,
       "window.vvSettled = 0; const settle = (p) => p.catch(() => {}).finally(() => vvSettled++);"
       "for (const c of ['CheckServer', 'RefreshPrinters']) settle(vvBridge.call('App.' + c));"
       "settle(vvBridge.call('App.SetPrintingEnabled', true)); true");
  ASSERT_TRUE(PumpUntil([&] { return silent.WaitForRequests(3, 0ms); }, 20s)) << "the commands wait on the server";

  auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(app_->shutdown()) << "nothing is left running";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
  // What the commands answered reaches the page: none is left waiting.
  EXPECT_TRUE(PumpUntil([&] {
    auto settled = Eval(*rig_.page, "window.vvSettled", 1s);
    return settled && settled->toInt() == 3;
  }, 20s)) << "a command the shutdown ended never answered the page";
}

}  // namespace
}  // namespace vv::desktop
