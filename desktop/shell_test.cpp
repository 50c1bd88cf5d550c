// The agent process's shell and window host with the window built in this
// process on the other end of its socket: the page reaches the commands
// through the page server with the secret handed over privately, the
// window's close / hide / end-when-hidden rules, its menu bar, the tray
// menu and the native look, all through the Shell as the App uses it.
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
#include <QWebEngineView>
#include <map>
#include <mutex>
#include <thread>

#include "appearance.h"
#include "testing/desktop_rig.h"
#include "testing/gui_test.h"

namespace vv::desktop {
namespace {

using namespace testing;

// Answers "Echo" with its arguments and fails "Fail"; anything else the page
// asks (its State at boot) gets null. Notes where each call ran.
class RecordingCommands : public app::CommandTarget {
 public:
  Result<std::string> Call(std::string_view name, std::string_view args) override {
    {
      std::lock_guard lk(mu);
      calls.emplace_back(name);
      onGuiThread = onGuiThread || QThread::currentThread() == qApp->thread();
    }
    if (name == "Fail") return std::unexpected(Error::New("boom"));
    if (name == "Echo") return std::string(args);
    return std::string("null");
  }
  std::mutex mu;
  std::vector<std::string> calls;
  bool onGuiThread = false;
};

// Filled in by position, so the order must follow the fields of app::MenuLabels: five texts for
// the tray, five for the program's menu, then the Edit title with its six items and the Window
// title with its three. Text outside ASCII also shows that labels survive the conversion to
// QString.
app::MenuLabels Georgian() {
  return {"○ არ არის დაკავშირებული", "აპლიკაციის გახსნა", "პარამეტრები", "პროგრამის შესახებ", "გასვლა",
          "პროგრამის შესახებ Vedadu Vevad", "დამალვა Vedadu Vevad", "სხვების დამალვა", "ყველას ჩვენება",
          "დახურვა Vedadu Vevad", "რედაქტირება", "გაუქმება", "გამეორება", "ამოჭრა", "კოპირება", "ჩასმა",
          "ყველას მონიშვნა", "ფანჯარა", "ჩაკეცვა", "გადიდება", "ყველა წინა პლანზე"};
}

class Gui : public ::testing::Test {
 protected:
  Gui()
      : rig_(commands_,
             WindowRequests{.hide = [this] { ++hides_, rig_.shell->HideWindow(); },
                            .about = [this] { tabs_.push_back("about"); },
                            .quit = [this] { ++quits_; }},
             TrayActions{.openTab = [this](const std::string& t) { tabs_.push_back(t); },
                         .quit = [this] { ++quits_; }}) {}

  // Shows the window with its page loaded and its bridge answering.
  void Open() {
    rig_.shell->ShowWindow();
    ASSERT_TRUE(PumpUntil([&] { return rig_.Window() && rig_.Window()->isVisible(); }));
    ASSERT_TRUE(PumpUntil([&] { return Eval(*rig_.Page(), "typeof vvBridge", 1s).value_or("").toString() == "object"; }));
    ASSERT_EQ(Await(*rig_.Page(), "vvBridge.call('App.Echo')"), "[]");
  }

  RecordingCommands commands_;
  DesktopRig rig_;
  // Tabs asked for, in order, by the tray's items and by About in the menu bar alike.
  std::vector<std::string> tabs_;
  int hides_ = 0, quits_ = 0;
};

TEST_F(Gui, PageCallsCommandsThroughThePageServerWithTheSecretKeptOutOfItsAddress) {
  Open();
  EXPECT_EQ(Await(*rig_.Page(), "vvBridge.call('main.App.Echo', 7, 'x', true, [1], {a: null})"),
            R"([7,"x",true,[1],{"a":null}])");
  EXPECT_EQ(Await(*rig_.Page(), "vvBridge.call('App.Fail')"), "error: boom (500)");
  {
    std::lock_guard lk(commands_.mu);
    EXPECT_FALSE(commands_.onGuiThread);
  }
  // The secret came over the socket and is in no address the page shows.
  const QString secret = QString::fromStdString(rig_.server->Secret());
  EXPECT_EQ(rig_.Page()->url().toString(), QString::fromStdString(rig_.server->Origin()) + "/");
  EXPECT_FALSE(Eval(*rig_.Page(), "location.href")->toString().contains(secret));

  // Events from any thread reach every subscriber.
  Eval(*rig_.Page(),
       "window.got = []; vvBridge.on('state', e => got.push(['a', e.data]));"
       "vvBridge.on('state', e => got.push(['b', e.data])); vvBridge.on('navigate', e => got.push(['n', e.data])); 1");
  std::thread([&] {
    rig_.shell->Emit("state", R"({"paired":true})");
    rig_.shell->Emit("navigate", R"("about")");
  }).join();
  std::string got;
  PumpUntil([&] {
    got = Eval(*rig_.Page(), "JSON.stringify(got)")->toString().toStdString();
    return got.find("about") != std::string::npos;
  });
  EXPECT_EQ(got, R"([["a",{"paired":true}],["b",{"paired":true}],["n","about"]])");
}

// A program of this computer listening on loopback, that counts who came.
class Listener {
 public:
  Listener() {
    // Non-blocking, so that Visited() can ask whether anybody came without waiting for a visitor.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which it was, for the
    // URL.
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
  // Takes one waiting connection, if there is one. The kernel completes connections by itself and
  // queues them, so a visit made long before this call still shows.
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
  const QUrl own = rig_.Page()->url();
  Listener other;
  // A link followed, a dropped file, a frame of another site (another port
  // of this computer too): none of them loads in the window, which keeps
  // its page and its secret.
  rig_.Page()->runJavaScript(
      QString("document.body.append(Object.assign(document.createElement('a'), {href: '%1page'})); "
              "document.body.lastChild.click()").arg(other.URL()));
  ASSERT_TRUE(PumpUntil([&] { return !rig_.windows.openedOutside.empty(); })) << ::testing::PrintToString(rig_.log.Lines());
  EXPECT_EQ(rig_.windows.openedOutside.front(), QUrl(other.URL() + "page"));
  rig_.Page()->load(QUrl("file:///etc/hostname"));
  ASSERT_TRUE(PumpUntil([&] { return rig_.log.Contains("page: not opening file:///etc/hostname"); }))
      << ::testing::PrintToString(rig_.log.Lines());
  rig_.Page()->runJavaScript(QString("const f = document.createElement('iframe'); f.src = '%1frame';"
                                     "document.body.append(f);").arg(other.URL()));
  ASSERT_TRUE(PumpUntil([&] { return rig_.log.Contains("page: not opening " + other.URL().toStdString() + "frame"); }));

  EXPECT_EQ(rig_.Page()->url(), own);
  EXPECT_EQ(rig_.windows.openedOutside.size(), 1u) << "only the link goes to the browser";
  EXPECT_FALSE(other.Visited()) << "nothing of the window reached the other address";
  EXPECT_EQ(Await(*rig_.Page(), "vvBridge.call('App.Echo', 'still ours')"), R"(["still ours"])");
}

TEST_F(Gui, CloseAsksTheAppToHideAndAHiddenWindowsProcessEndsAfterAWhile) {
  Open();
  rig_.host->SetEndDelay(300ms);
  QPointer<WindowClient> first = rig_.Client();
  rig_.Window()->close();
  ASSERT_TRUE(PumpUntil([&] { return hides_ == 1 && !rig_.Window()->isVisible(); }));
  EXPECT_FALSE(rig_.host->OnScreen());

  // Shown again before the delay: the same window comes back.
  rig_.shell->ShowWindow();
  ASSERT_TRUE(PumpUntil([&] { return rig_.host->OnScreen(); }));
  PumpUntil([&] { return first.isNull(); }, 600ms);
  ASSERT_FALSE(first.isNull()) << "a window on screen is kept";

  // Hidden longer: its window ends, and the next show starts a new one.
  rig_.shell->HideWindow();
  ASSERT_TRUE(PumpUntil([&] { return first.isNull(); })) << "the hidden window's process is ended";
  EXPECT_FALSE(rig_.host->Running());
  Open();
  EXPECT_EQ(rig_.windows.clients.size(), 2u);
}

TEST_F(Gui, MenuBarCarriesLabelsAndShortcutsAndANewWindowGetsThemToo) {
  rig_.shell->SetMenuLabels(Georgian());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the window running" : "a window started later");
    Open();
    auto* bar = rig_.Window()->menuBar();
    ASSERT_TRUE(PumpUntil([&] { return bar->actions().size() == 3 && bar->actions()[1]->text() == "რედაქტირება"; }));
    std::map<QString, QString> shortcuts;
    QStringList titles;
    for (QAction* menu : bar->actions()) {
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
    rig_.host->End();
    ASSERT_TRUE(PumpUntil([&] { return rig_.Client() == nullptr; }));
  }
}

TEST_F(Gui, MenuActionsReachTheAppAndThePage) {
  Open();
  auto item = [&](const QString& text) -> QAction* {
    for (QAction* menu : rig_.Window()->menuBar()->actions())
      for (QAction* a : menu->menu()->actions())
        if (a->text() == text) return a;
    return nullptr;
  };
  Eval(*rig_.Page(), "document.body.append(Object.assign(document.createElement('p'), {className: 'selectable', textContent: 'hello from the page'})); 1");
  // Select All and Copy act on the page.
  QApplication::clipboard()->clear();
  rig_.Window()->View()->setFocus();
  item("Select All")->trigger();
  item("Copy")->trigger();
  EXPECT_TRUE(PumpUntil([] { return QApplication::clipboard()->text().contains("hello from the page"); }));

  item("About Vedadu Vevad")->trigger();
  item("Quit Vedadu Vevad")->trigger();
  item("Hide Vedadu Vevad")->trigger();
  EXPECT_TRUE(PumpUntil([&] { return hides_ == 1 && quits_ == 1 && !tabs_.empty(); }));
  EXPECT_EQ(tabs_, std::vector<std::string>{"about"});
  EXPECT_TRUE(PumpUntil([&] { return !rig_.Window()->isVisible(); }));
}

TEST_F(Gui, TrayMenuFollowsTheShell) {
  std::thread([&] {
    rig_.shell->SetMenuLabels(Georgian());
    rig_.shell->SetTrayStatus("● ონლაინ");
    rig_.shell->SetTrayTooltip("Vedadu Vevad — Cafe");
  }).join();
  // The tooltip is posted last, so when it shows, the labels and the status have been applied.
  PumpUntil([&] { return rig_.tray->Icon().toolTip() == "Vedadu Vevad — Cafe"; });

  QStringList items;
  for (QAction* a : rig_.tray->Menu().actions()) items << (a->isSeparator() ? "-" : a->text());
  // The first item is the text from SetTrayStatus, which replaced the "not connected" label that
  // came with the menu labels.
  EXPECT_EQ(items, (QStringList{"● ონლაინ", "-", "აპლიკაციის გახსნა", "პარამეტრები", "პროგრამის შესახებ", "-",
                                "გასვლა"}));
  EXPECT_FALSE(rig_.tray->Status()->isEnabled());
  EXPECT_EQ(rig_.tray->Icon().contextMenu(), &rig_.tray->Menu());

  // Open asks for "home"; Quit adds no tab and raises quits_ instead.
  for (QAction* a : {rig_.tray->Open(), rig_.tray->Settings(), rig_.tray->About(), rig_.tray->Quit()}) a->trigger();
  EXPECT_EQ(tabs_, (std::vector<std::string>{"home", "settings", "about"}));
  EXPECT_EQ(quits_, 1);

  // Shown first, so that hiding it is a real change.
  rig_.tray->Icon().show();
  rig_.shell->SetTrayVisible(false);
  EXPECT_TRUE(PumpUntil([&] { return !rig_.tray->Icon().isVisible(); }));
}

TEST_F(Gui, AppearanceGivesNativePartsALightOrDarkPaletteAndTheMenuBarStaysReadable) {
  const QPalette system = QApplication::palette();
  Open();
  auto* bar = rig_.Window()->menuBar();
  std::thread([&] { rig_.shell->SetAppearance(app::Appearance::Dark); }).join();
  // The menu bar takes the dark palette as a whole: light labels on a dark bar.
  ASSERT_TRUE(PumpUntil([&] { return bar->palette().color(QPalette::Window).lightness() < 100; }));
  EXPECT_GT(bar->palette().color(QPalette::WindowText).lightness(), 180);
  EXPECT_EQ(QApplication::style()->name(), "fusion");

  rig_.shell->SetAppearance(app::Appearance::Light);
  ASSERT_TRUE(PumpUntil([&] { return bar->palette().color(QPalette::Window).lightness() > 200; }));
  EXPECT_LT(bar->palette().color(QPalette::WindowText).lightness(), 100);
  rig_.host->End();  // the window's own appearance is not to come after the next step
  ASSERT_TRUE(PumpUntil([&] { return rig_.Client() == nullptr; }));
  ApplyAppearance(app::Appearance::System);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), system.color(QPalette::Window));
}

}  // namespace
}  // namespace vv::desktop
