// The Qt parts in this process: the page's bridge over the web channel, the
// window's close / hide / discard rules, its menu bar, the tray menu and the
// native look, all through the Shell as the application service uses it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge.h"
#include "main_window.h"
#include "qt_shell.h"
#include "testing/gui_test.h"
#include "testing/window_rig.h"
#include "tray.h"
#include "web_page.h"
#include "web_scheme.h"

namespace vv::desktop {
namespace {

using namespace testing;

// Answers "Echo" with its arguments and fails "Fail"; notes where each call ran.
class RecordingCommands : public app::CommandTarget {
 public:
  Result<std::string> Call(std::string_view name, std::string_view args) override {
    {
      std::lock_guard lk(mu);
      calls.emplace_back(name);
      onGuiThread = onGuiThread || QThread::currentThread() == qApp->thread();
    }
    if (name == "Fail") return std::unexpected(Error::New("boom"));
    return std::string(args);
  }
  std::mutex mu;
  std::vector<std::string> calls;
  bool onGuiThread = false;
};

class PageFiles : public WebFiles {
 public:
  std::optional<WebFile> Find(std::string_view path) const override {
    // A call made while the page is still loading, before the channel is up.
    if (path == "index.html")
      return WebFile{"<!doctype html><html><head><script src='runtime.js'></script>"
                     "<script>window.early = vvBridge.call('App.Echo', 'early')</script></head>"
                     "<body><p id='text'>hello from the page</p></body></html>",
                     MimeFor(path)};
    if (path == "data.js") return WebFile{"window.loaded = true", MimeFor(path)};
    return std::nullopt;
  }
};

app::MenuLabels Georgian() {
  return {"○ არ არის დაკავშირებული", "აპლიკაციის გახსნა", "პარამეტრები", "პროგრამის შესახებ", "გასვლა",
          "პროგრამის შესახებ Vedadu Vevad", "დამალვა Vedadu Vevad", "სხვების დამალვა", "ყველას ჩვენება",
          "დახურვა Vedadu Vevad", "რედაქტირება", "გაუქმება", "გამეორება", "ამოჭრა", "კოპირება", "ჩასმა",
          "ყველას მონიშვნა", "ფანჯარა", "ჩაკეცვა", "გადიდება", "ყველა წინა პლანზე"};
}

// One window with its page, bridge, tray and shell, wired the way the program
// wires them, with the application's side recorded.
class Gui : public ::testing::Test {
 protected:
  Gui() {
    rig_.Build(std::make_unique<PageFiles>(), commands_, log_,
               WindowActions{
                   .quitting = [this] { return quitting_.load(); },
                   .hideWindow = [this] { HideWindow(); },
                   .about = [this] { tabs_.push_back("about"); },
                   .quit = [this] { ++quits_; },
               },
               TrayActions{.openTab = [this](const std::string& t) { tabs_.push_back(t); },
                           .quit = [this] { ++quits_; }});
  }

  void HideWindow() {
    ++hides_;
    rig_.shell->HideWindow();
  }

  // Shows the window with the page loaded and its bridge ready.
  void Open() {
    rig_.shell->ShowWindow();
    WaitForLoad([&] { rig_.page->load(QUrl(kStartURL)); });
    ASSERT_TRUE(PumpUntil([&] { return rig_.window->isVisible(); }));
    ASSERT_EQ(Await(*rig_.page, "vvBridge.call('App.Echo')"), "[]");
  }

  // Runs start and waits for the page load it causes to finish.
  void WaitForLoad(const std::function<void()>& start) {
    bool loaded = false;
    auto c = QObject::connect(rig_.page.get(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    start();
    EXPECT_TRUE(PumpUntil([&] { return loaded; }));
    QObject::disconnect(c);
  }

  MemoryLogger log_;
  RecordingCommands commands_;
  WindowRig rig_;
  std::atomic<bool> quitting_{false};
  std::vector<std::string> tabs_;
  int hides_ = 0, quits_ = 0;
};

TEST_F(Gui, PageCallsCommandsByNameOffTheGuiThread) {
  Open();
  // The service's name in front of the command is the page's business.
  EXPECT_EQ(Await(*rig_.page, "vvBridge.call('main.App.Echo', 7, 'x', true, [1], {a: null})"),
            R"([7,"x",true,[1],{"a":null}])");
  EXPECT_EQ(Await(*rig_.page, "vvBridge.call('App.Fail')"), "error: boom");
  // Calls made before the channel is up are held, not lost.
  EXPECT_EQ(Await(*rig_.page, "window.early"), R"(["early"])");
  std::lock_guard lk(commands_.mu);
  EXPECT_FALSE(commands_.onGuiThread);
  EXPECT_EQ(commands_.calls.back(), "Fail");
}

TEST_F(Gui, EventsFromAnyThreadReachEverySubscriber) {
  Open();
  Eval(*rig_.page,
       "window.got = []; vvBridge.on('state', e => got.push(['a', e.data]));"
       "vvBridge.on('state', e => got.push(['b', e.data])); vvBridge.on('navigate', e => got.push(['n', e.data])); 1");
  std::thread([&] {
    rig_.shell->Emit("state", R"({"paired":true,"lang":"ka"})");
    rig_.shell->Emit("navigate", R"("about")");
  }).join();
  std::string got;
  PumpUntil([&] {
    got = Eval(*rig_.page, "JSON.stringify(got)")->toString().toStdString();
    return got.find("about") != std::string::npos;
  });
  EXPECT_EQ(got, R"([["a",{"paired":true,"lang":"ka"}],["b",{"paired":true,"lang":"ka"}],["n","about"]])");
}

TEST_F(Gui, SchemeServesOnlyTheEmbeddedFiles) {
  Open();
  auto load = [&](const char* path) {
    return Await(*rig_.page, QString("new Promise(done => { const s = document.createElement('script');"
                                 "s.src = '%1'; s.onload = () => done('loaded'); s.onerror = () => done('missing');"
                                 "document.head.append(s); })")
                             .arg(path));
  };
  EXPECT_EQ(load("/data.js"), R"("loaded")");
  EXPECT_EQ(load("/missing.js"), R"("missing")");
  EXPECT_EQ(load("file:///etc/hostname"), R"("missing")");
}

// A program of this computer listening on loopback, that counts who came.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{.sin_family = AF_INET, .sin_port = 0};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    url_ = QString("http://127.0.0.1:%1/").arg(ntohs(a.sin_port));
  }
  ~Listener() { ::close(fd_); }
  const QString& URL() const { return url_; }
  bool Visited() {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  QString url_;
};

TEST_F(Gui, TheWindowStaysOnItsOwnPagesAndOtherAddressesGoToTheBrowser) {
  Open();
  Listener other;
  // A link followed, a dropped file, a frame of another site: none of them
  // loads in the window, which keeps its page and its bridge.
  rig_.page->runJavaScript(QString("location.href = '%1page'").arg(other.URL()));
  ASSERT_TRUE(PumpUntil([&] { return !rig_.openedOutside.empty(); }));
  EXPECT_EQ(rig_.openedOutside.front(), QUrl(other.URL() + "page"));
  rig_.page->load(QUrl("file:///etc/hostname"));
  ASSERT_TRUE(PumpUntil([&] { return log_.Contains("page: not opening file:///etc/hostname"); }));
  rig_.page->runJavaScript(QString("const f = document.createElement('iframe'); f.src = '%1frame';"
                                   "document.body.append(f);").arg(other.URL()));
  ASSERT_TRUE(PumpUntil([&] { return log_.Contains("page: not opening " + other.URL().toStdString() + "frame"); }));

  EXPECT_EQ(rig_.page->url(), QUrl(kStartURL));
  EXPECT_EQ(rig_.openedOutside.size(), 1u) << "only the link goes to the browser";
  EXPECT_FALSE(other.Visited()) << "nothing of the window reached the other address";
  EXPECT_EQ(Await(*rig_.page, "vvBridge.call('App.Echo', 'still ours')"), R"(["still ours"])");
}

TEST_F(Gui, CloseHidesTheWindowUnlessQuitting) {
  Open();
  rig_.window->close();
  EXPECT_EQ(hides_, 1);
  EXPECT_FALSE(rig_.window->isVisible());

  rig_.shell->ShowWindow();
  ASSERT_TRUE(PumpUntil([&] { return rig_.window->isVisible(); }));
  quitting_ = true;
  EXPECT_TRUE(rig_.window->close());
  EXPECT_EQ(hides_, 1);
}

TEST_F(Gui, HideFromAnotherThreadReturnsOnceTheWindowIsHidden) {
  Open();
  std::atomic<bool> returned{false}, visibleAtReturn{true};
  std::thread worker([&] {
    rig_.shell->HideWindow();
    visibleAtReturn = rig_.window->isVisible();
    returned = true;
  });
  PumpUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_FALSE(visibleAtReturn);
}

TEST_F(Gui, LongHiddenPageIsDiscardedAndBootsAgainWhenShown) {
  Open();
  rig_.window->SetDiscardDelay(300ms);
  Eval(*rig_.page, "window.marker = 1");
  rig_.shell->HideWindow();
  ASSERT_TRUE(PumpUntil([&] { return rig_.page->lifecycleState() == QWebEnginePage::LifecycleState::Discarded; }));

  WaitForLoad([&] { rig_.shell->ShowWindow(); });
  EXPECT_EQ(rig_.page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  EXPECT_EQ(Await(*rig_.page, "vvBridge.call('App.Echo', typeof window.marker)"), R"(["undefined"])");

  // Shown again before the delay: the page is kept. A timer started after
  // the window's own, with twice its delay, fires after it would have: by
  // then a page that was not kept would be discarded.
  std::vector<QWebEnginePage::LifecycleState> changes;
  QObject::connect(rig_.page.get(), &QWebEnginePage::lifecycleStateChanged,
                   [&](QWebEnginePage::LifecycleState s) { changes.push_back(s); });
  rig_.shell->HideWindow();
  rig_.shell->ShowWindow();
  bool later = false;
  QTimer::singleShot(600ms, Qt::PreciseTimer, [&] { later = true; });
  ASSERT_TRUE(PumpUntil([&] { return later; }));
  EXPECT_EQ(rig_.page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
  EXPECT_TRUE(changes.empty());
}

TEST_F(Gui, MenuBarCarriesLabelsAndShortcuts) {
  rig_.shell->SetMenuLabels(Georgian());
  PumpUntil([&] { return rig_.window->menuBar()->actions().size() == 3 &&
                         rig_.window->menuBar()->actions()[1]->text() == "რედაქტირება"; });
  std::map<QString, QString> shortcuts;
  QStringList titles;
  for (QAction* menu : rig_.window->menuBar()->actions()) {
    titles << menu->text();
    for (QAction* item : menu->menu()->actions())
      if (!item->isSeparator()) shortcuts[item->text()] = item->shortcut().toString();
  }
  EXPECT_EQ(titles, (QStringList{"Vedadu Vevad", "რედაქტირება", "ფანჯარა"}));
  std::map<QString, QString> want{
      {"პროგრამის შესახებ Vedadu Vevad", ""}, {"დამალვა Vedadu Vevad", "Ctrl+H"}, {"სხვების დამალვა", "Ctrl+Alt+H"},
      {"ყველას ჩვენება", ""}, {"დახურვა Vedadu Vevad", "Ctrl+Q"}, {"გაუქმება", "Ctrl+Z"},
      {"გამეორება", "Ctrl+Shift+Z"}, {"ამოჭრა", "Ctrl+X"}, {"კოპირება", "Ctrl+C"}, {"ჩასმა", "Ctrl+V"},
      {"ყველას მონიშვნა", "Ctrl+A"}, {"ჩაკეცვა", "Ctrl+M"}, {"გადიდება", ""}, {"ყველა წინა პლანზე", ""}};
  EXPECT_EQ(shortcuts, want);
}

TEST_F(Gui, MenuActionsReachTheAppAndThePage) {
  Open();
  auto item = [&](const QString& text) -> QAction* {
    for (QAction* menu : rig_.window->menuBar()->actions())
      for (QAction* a : menu->menu()->actions())
        if (a->text() == text) return a;
    return nullptr;
  };
  // Select All and Copy act on the page.
  QApplication::clipboard()->clear();
  rig_.window->View()->setFocus();
  item("Select All")->trigger();
  item("Copy")->trigger();
  EXPECT_TRUE(PumpUntil([] { return QApplication::clipboard()->text().contains("hello from the page"); }));

  item("About Vedadu Vevad")->trigger();
  item("Quit Vedadu Vevad")->trigger();
  EXPECT_EQ(tabs_, std::vector<std::string>{"about"});
  EXPECT_EQ(quits_, 1);
  item("Hide Vedadu Vevad")->trigger();
  EXPECT_EQ(hides_, 1);
  EXPECT_FALSE(rig_.window->isVisible());
}

TEST_F(Gui, TrayMenuFollowsTheShell) {
  std::thread([&] {
    rig_.shell->SetMenuLabels(Georgian());
    rig_.shell->SetTrayStatus("● ონლაინ");
    rig_.shell->SetTrayTooltip("Vedadu Vevad — Cafe");
  }).join();
  PumpUntil([&] { return rig_.tray->Icon().toolTip() == "Vedadu Vevad — Cafe"; });

  QStringList items;
  for (QAction* a : rig_.tray->Menu().actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, (QStringList{"● ონლაინ", "-", "აპლიკაციის გახსნა", "პარამეტრები", "პროგრამის შესახებ", "-",
                                "გასვლა"}));
  EXPECT_FALSE(rig_.tray->Status()->isEnabled());
  EXPECT_EQ(rig_.tray->Icon().contextMenu(), &rig_.tray->Menu());

  for (QAction* a : {rig_.tray->Open(), rig_.tray->Settings(), rig_.tray->About(), rig_.tray->Quit()}) a->trigger();
  EXPECT_EQ(tabs_, (std::vector<std::string>{"home", "settings", "about"}));
  EXPECT_EQ(quits_, 1);

  rig_.tray->Icon().show();
  rig_.shell->SetTrayVisible(false);
  EXPECT_TRUE(PumpUntil([&] { return !rig_.tray->Icon().isVisible(); }));
}

TEST_F(Gui, AppearanceGivesNativePartsALightOrDarkPalette) {
  const QPalette system = QApplication::palette();
  std::thread([&] { rig_.shell->SetAppearance(app::Appearance::Dark); }).join();
  PumpUntil([] { return QApplication::palette().color(QPalette::Window).lightness() < 100; }, 2s);
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 100);
  EXPECT_GT(QApplication::palette().color(QPalette::WindowText).lightness(), 180);
  EXPECT_EQ(QApplication::style()->name(), "fusion");

  ApplyAppearance(app::Appearance::Light);
  EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
  ApplyAppearance(app::Appearance::System);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), system.color(QPalette::Window));
}

}  // namespace
}  // namespace vv::desktop
