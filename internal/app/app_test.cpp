/*
 * Drives the App through its named commands and its lifecycle methods, and checks the JSON it
 * answers, the configuration it saves and the ordered calls its shell receives. A test that needs
 * certain settings at start writes them before it makes the App, and attaches the shell only when
 * shell calls matter. A successful command also sends a change event from a background task, so
 * tests wait with tasksEnded, poll with Eventually, or filter those calls out before comparing
 * lists. Recorded calls are cleared between steps, so that a comparison covers one action and not
 * what attach did before it.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/menu_texts.h"
#include "app/platform.h"
#include "app/test_support.h"
#include "config/config.h"

namespace vv::app::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(AppTest, StateOfAFreshComputer) {
  MakeApp();
  json::Value s = Call("State");
  // Every key that is never omitted, in order; the three lists as [].
  EXPECT_EQ(Keys(s), (std::vector<std::string>{
                         "lang", "version", "build_date", "arch", "paired", "venue", "device", "hostname", "printer",
                         "paper_width", "printers", "virtual_printers", "network_printers", "online", "running",
                         "printing_enabled", "payments_enabled", "payment_mode", "pay_print_slip", "needs_move",
                         "autostart", "os", "dock_icon", "tray_icon", "theme", "server", "update_available",
                         "update_ready", "update_busy", "update_auto_check", "update_auto_install",
                         "update_install_hour", "keep_job_pictures"}));
  // The raw text is searched because a list of key names says nothing about values: an empty list
  // written as null would still have its key. The search string also fixes the order of the three
  // lists.
  auto r = app->Call("State", "[]");
  ASSERT_TRUE(r);
  EXPECT_NE(r->find(R"("printers":[],"virtual_printers":[],"network_printers":[])"), std::string::npos) << *r;
  EXPECT_EQ(Text(s, "lang"), "en");
  EXPECT_EQ(Text(s, "version"), "1.2.3");
  EXPECT_EQ(Text(s, "build_date"), "2026-12-01");
  EXPECT_EQ(Text(s, "arch"), "amd64");
  EXPECT_EQ(Text(s, "os"), "linux");
  EXPECT_EQ(Text(s, "hostname"), "till-host");
  EXPECT_EQ(Text(s, "paper_width"), "80");
  EXPECT_EQ(Text(s, "theme"), "system");
  EXPECT_EQ(Text(s, "server"), "https://api.example.test");
  EXPECT_EQ(Text(s, "update_install_hour"), "0");
  EXPECT_TRUE(Flag(s, "dock_icon") && Flag(s, "tray_icon") && Flag(s, "pay_print_slip") && Flag(s, "update_auto_check"));
  EXPECT_FALSE(Flag(s, "paired") || Flag(s, "autostart") || Flag(s, "needs_move"));
}

TEST_F(AppTest, StateFollowsTheConfiguration) {
  // Two queues, one of them a virtual printer, stay the same for all cases, so differences between
  // the printer lists come from the configured default printer alone.
  SetQueues("Kitchen\nSave_as_PDF\n");
  struct Case {
    std::function<void(config::Config&)> set;
    std::function<void(const json::Value&)> check;
  } cases[] = {
      {[](auto& c) { c.Theme = "Dark"; }, [](auto& s) { EXPECT_EQ(Text(s, "theme"), "system"); }},
      {[](auto& c) { c.Theme = "dark"; }, [](auto& s) { EXPECT_EQ(Text(s, "theme"), "dark"); }},
      {[](auto& c) { c.PaperWidth = 57; }, [](auto& s) { EXPECT_EQ(Text(s, "paper_width"), "80"); }},
      {[](auto& c) { c.PaperWidth = 58; }, [](auto& s) { EXPECT_EQ(Text(s, "paper_width"), "58"); }},
      {[](auto& c) { c.UpdateInstallHour = 24; }, [](auto& s) { EXPECT_EQ(Text(s, "update_install_hour"), "3"); }},
      {[](auto& c) { c.HideDockIcon = c.HideTrayIcon = c.UpdateNoAutoCheck = true; },
       [](auto& s) { EXPECT_FALSE(Flag(s, "dock_icon") || Flag(s, "tray_icon") || Flag(s, "update_auto_check")); }},
      // A default printer the system does not list comes first, and a
      // virtual one is listed once among the virtual printers.
      {[](auto& c) { c.Printer = "Office PDF"; },
       [](auto& s) {
         EXPECT_EQ(Strings(At(s, "printers")), (std::vector<std::string>{"Office PDF", "Kitchen", "Save_as_PDF"}));
         EXPECT_EQ(Strings(At(s, "virtual_printers")), (std::vector<std::string>{"Office PDF", "Save_as_PDF"}));
       }},
      {[](auto& c) { c.Printer = "Save_as_PDF"; },
       [](auto& s) {
         EXPECT_EQ(Strings(At(s, "printers")), (std::vector<std::string>{"Kitchen", "Save_as_PDF"}));
         EXPECT_EQ(Strings(At(s, "virtual_printers")), (std::vector<std::string>{"Save_as_PDF"}));
       }},
      // A default network printer missing from the list is added and saved.
      {[](auto& c) { c.Printer = "tcp://10.0.0.9:9100"; },
       [](auto& s) {
         EXPECT_EQ(Strings(At(s, "network_printers")), (std::vector<std::string>{"10.0.0.9:9100"}));
         EXPECT_EQ(config::Load()->NetworkPrinterList(), (std::vector<std::string>{"10.0.0.9:9100"}));
       }},
      {[](auto& c) { c.PayProvider = "CLI"; c.PayCLIPath = "/opt/bank"; c.PayNoSlip = true; c.PaymentTerminals.clear(); },
       [](auto& s) {
         // The provider is lowercased, "CLI" to "cli", and PayNoSlip comes out inverted as
         // pay_print_slip. With the terminal list cleared, the single Pay fields still have to
         // yield one entry in payment_terminals.
         EXPECT_EQ(Text(s, "pay_provider"), "cli");
         EXPECT_EQ(Text(s, "pay_cli_path"), "/opt/bank");
         EXPECT_FALSE(Flag(s, "pay_print_slip"));
         EXPECT_EQ(At(s, "payment_terminals").items.size(), 1u);
       }},
  };
  // One App serves all the cases while the configuration changes underneath it, so State has to
  // read the configuration on each call. A copy kept from construction would fail from the first
  // case on.
  MakeApp();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(config::Update([&](config::Config& c) {
                  // Starting from a default configuration keeps a case from inheriting earlier
                  // settings, including the network printer that State itself saved. It also makes
                  // rejected values visible: width 57 reads as 80 while 58 is kept, and hour 24
                  // reads as 3.
                  c = config::Config{};
                  cases[i].set(c);
                }).ok());
    cases[i].check(Call("State"));
  }
}

TEST_F(AppTest, StateWhenTheConfigurationCannotBeRead) {
  auto dir = config::Dir();
  ASSERT_TRUE(dir);
  // The folder takes the place of the file before the App is made, because making an App reads the
  // configuration for its language. create_directory adds one level only, so the configuration
  // directory has to exist by then.
  std::filesystem::create_directory(*dir + "/config.json");  // reading a folder fails
  MakeApp();
  json::Value s = Call("State");
  EXPECT_NE(Text(s, "error"), "");
  EXPECT_FALSE(Flag(s, "paired"));
  EXPECT_TRUE(At(s, "printers").items.empty() && At(s, "virtual_printers").items.empty() &&
              At(s, "network_printers").items.empty());
  EXPECT_EQ(Text(s, "theme"), "system");
  EXPECT_EQ(Text(s, "paper_width"), "80");
  EXPECT_TRUE(Flag(s, "dock_icon") && Flag(s, "tray_icon"));
  // An unreadable configuration is not the same as an empty one: a fresh computer reports the
  // automatic check as on, but here both update switches are off. The State still carries every
  // list and display default, so the interface can show the error.
  EXPECT_FALSE(Flag(s, "update_auto_check") || Flag(s, "update_auto_install"));
  EXPECT_EQ(Text(s, "update_install_hour"), "0");
}

TEST_F(AppTest, CommandArgumentsAreDecodedStrictly) {
  MakeApp();
  auto unknown = app->Call("Frobnicate", "[]");
  ASSERT_FALSE(unknown);
  // Failures come in two layers. An unknown name or bad arguments make Call itself return an
  // error, while a command that ran and failed returns normally, with ok false and a code inside
  // its JSON.
  EXPECT_TRUE(unknown.error().Is(ErrUnknownCommand()));
  EXPECT_FALSE(app->Call("state", "[]")) << "names are matched exactly";

  // Each row breaks one rule. 4294967354 is 2^32 + 58, so cutting it to 32 bits would pass it off
  // as width 58; 9223372036854775808 is 2^63, one more than int64_t holds. 5.8e1 equals 58 but is
  // not written as an integer. UpdateVenuePrinter gets three of its four arguments, and Quit gets
  // an object instead of an array.
  struct Case {
    std::string name, args;
  } bad[] = {
      {"SetPaperWidth", "[]"},
      {"SetPaperWidth", "[58, 80]"},
      {"SetPaperWidth", "[\"58\"]"},
      {"SetPaperWidth", "[58.5]"},
      {"SetPaperWidth", "[5.8e1]"},
      {"SetPaperWidth", "[4294967354]"},
      {"SetPaperWidth", "58"},
      {"SetPaperWidth", "[58"},
      {"SetDockIcon", "[1]"},
      {"SetDockIcon", "[null]"},
      {"SetTheme", "[true]"},
      {"RemoveVenuePrinter", "[9223372036854775808]"},
      {"UpdateVenuePrinter", "[1, \"kitchen\", 80]"},
      {"State", "[1]"},
      {"Quit", "{}"},
  };
  for (const auto& c : bad) {
    auto r = app->Call(c.name, c.args);
    ASSERT_FALSE(r) << c.name << " " << c.args;
    EXPECT_TRUE(r.error().Is(ErrBadArguments())) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with(c.name + ": ")) << r.error().Message();
  }

  // Good arguments reach the command: the largest 64-bit id, empty text for
  // no arguments, and a command without a result answers null.
  EXPECT_EQ(Text(Call("RemoveVenuePrinter", "[9223372036854775807]"), "error"), "not_paired");
  // Spaces around the array are allowed. The saved theme is what the next line reads back.
  EXPECT_TRUE(Flag(Call("SetTheme", " [\"light\"] "), "ok"));
  EXPECT_EQ(Text(Call("State", ""), "theme"), "light");
  auto none = app->Call("OpenWebsite", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "null");
}

TEST_F(AppTest, OneStateEventAfterASuccessNoneAfterAFailure) {
  MakeApp();
  app->attach(shell);
  // Attaching sets up menus and the tray and can send events, so its calls are dropped before
  // events are counted.
  shell.Clear();

  json::Value r = Call("SetTheme", "[\"light\"]");
  EXPECT_TRUE(Flag(r, "ok"));
  EXPECT_EQ(Text(At(r, "state"), "theme"), "light") << "the result carries the new state";
  ASSERT_TRUE(app->tasksEnded(30s));  // the command's change event has gone out, and nothing after it
  auto events = shell.Events("state");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].json.find(R"("theme":"light")"), std::string::npos);

  shell.Clear();
  // Theme names are matched by exact case, so "Dark" is refused here just as it reads as "system"
  // when found in the configuration. The detail stays empty because no underlying error caused the
  // refusal.
  r = Call("SetTheme", "[\"Dark\"]");
  EXPECT_FALSE(Flag(r, "ok"));
  EXPECT_EQ(Text(r, "error"), "save_failed");
  EXPECT_EQ(Text(r, "detail"), "");
  // The wait gives the empty list its meaning: without it, an event still on its way from a
  // background task would go unnoticed.
  ASSERT_TRUE(app->tasksEnded(30s));
  EXPECT_TRUE(shell.Events("state").empty());

  app->shutdown();
  // Calls made by the shutdown itself are dropped, so that what is left can only come from the
  // changed call after it.
  shell.Clear();
  app->changed();
  EXPECT_TRUE(shell.Calls().empty()) << "nothing reaches the shell once quitting";
}

}  // namespace
}  // namespace vv::app::testing

namespace vv::app::testing {
namespace {

// The calls apart from those of change events (the state event and the
// tray refresh that follows it), which arrive from a background task.
std::vector<std::string> WithoutChangeEvents(std::vector<std::string> calls) {
  // Matching by prefix is needed because recorded calls carry their arguments, as in
  // "SetTrayStatus ● Online". "Emit state" includes the event name, so other events such as "Emit
  // navigate" are kept.
  std::erase_if(calls, [](const std::string& c) {
    for (std::string_view p : {"Emit state", "SetTrayStatus", "SetMenuLabels", "SetTrayTooltip"})
      if (c.starts_with(p)) return true;
    return false;
  });
  return calls;
}

TEST(MenuTexts, LookupFallsBackToEnglish) {
  TextTable table = {{"en", {{"open", "Open"}, {"quit", "Quit"}}}, {"ka", {{"open", "გახსნა"}}}};
  EXPECT_EQ(translate(table, "ka", "open"), "გახსნა");
  EXPECT_EQ(translate(table, "ka", "quit"), "Quit") << "key missing in the language";
  EXPECT_EQ(translate(table, "de", "open"), "Open") << "language missing";
  EXPECT_EQ(translate(table, "ka", "zoom"), "") << "missing in English too";
  // The real table has the three languages, each with every key.
  auto keysOf = [](const auto& texts) {
    std::vector<std::string> keys;
    for (const auto& [key, text] : texts) keys.push_back(key);
    return keys;
  };
  std::vector<std::string> languages;
  // English is the yardstick because lookup falls back to it: a key missing elsewhere would put an
  // English word in a translated menu, and one missing in English could give an empty label.
  for (const auto& [lang, texts] : menuTexts()) {
    languages.push_back(lang);
    EXPECT_EQ(keysOf(texts), keysOf(menuTexts().at("en"))) << lang;
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"en", "ka", "ru"}));
}

TEST_F(AppTest, LanguageFromTheConfigurationElseTheSystem) {
  ::setenv("ORVENA_AGENT_LANG", "RU", 1);
  // The destructor removes the variable even when an ASSERT leaves the test early. Otherwise later
  // tests in the same process would start in Russian.
  struct Unset {
    ~Unset() { ::unsetenv("ORVENA_AGENT_LANG"); }
  } unset;
  struct Case {
    std::string configured, want;
  } cases[] = {{"ka", "ka"}, {"", "ru"}, {"de", "ru"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(config::Update([&](config::Config& cfg) { cfg.Language = c.configured; }).ok());
    EXPECT_EQ(newApp(log)->getLang(), c.want) << c.configured;
  }
}

TEST_F(AppTest, TrayStatusTooltipAndLabels) {
  MakeApp();
  app->attach(shell);
  EXPECT_EQ(shell.Labels().status, "○ Not connected");
  EXPECT_EQ(shell.Labels().about_app, "About Vedadu Vevad");
  auto calls = shell.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetTrayTooltip Vedadu Vevad — ○ Not connected"), calls.end());

  // The third row shows the precedence: not being paired wins over online and over a venue name.
  // The tooltip names the venue when paired and online, and otherwise repeats the status line.
  struct Case {
    bool paired, online;
    std::string venue, status, tooltip;
  } cases[] = {
      {true, true, "Cafe Rio", "● Online", "Vedadu Vevad — Cafe Rio"},
      {true, false, "", "○ Offline", "Vedadu Vevad — ○ Offline"},
      {false, true, "Cafe Rio", "○ Not connected", "Vedadu Vevad — ○ Not connected"},
  };
  for (const auto& c : cases) {
    shell.Clear();
    State s;
    s.Paired = c.paired;
    s.Online = c.online;
    s.Venue = c.venue;
    app->refreshTray(s);
    EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"SetTrayStatus " + c.status, "SetMenuLabels",
                                                       "SetTrayTooltip " + c.tooltip}));
    EXPECT_EQ(shell.Labels().status, c.status) << "relabelling keeps the status line";
  }

  // A new language relabels both menus at once, and the status line with
  // the change event that follows.
  shell.Clear();
  // The unsupported language is tried first and has to be refused; the checks below then show only
  // the effect of "ka".
  EXPECT_FALSE(Flag(Call("SetLanguage", R"(["de"])"), "ok"));
  EXPECT_TRUE(Flag(Call("SetLanguage", R"(["ka"])"), "ok"));
  EXPECT_EQ(shell.Labels().about_app, "პროგრამის შესახებ Vedadu Vevad");
  EXPECT_EQ(shell.Labels().quit, "გასვლა");
  EXPECT_TRUE(Eventually([&] { return shell.Labels().status == "○ არ არის დაკავშირებული"; }));
  EXPECT_EQ(config::Load()->Language, "ka");
  EXPECT_EQ(Text(Call("State"), "lang"), "ka");
}

TEST_F(AppTest, WindowDockAndTabs) {
  MakeApp();
  app->attach(shell);
  shell.Clear();
  app->showWindow();
  // The order matters in both directions: the Dock icon is set before the window appears, and
  // removed only after the window is hidden.
  EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"SetDockVisible on", "ShowWindow"}));

  shell.Clear();
  app->hideWindow();
  EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"HideWindow", "SetDockVisible off"}));

  // While hidden, the Dock setting is only saved; showing applies it.
  shell.Clear();
  EXPECT_TRUE(Flag(Call("SetDockIcon", "[false]"), "ok"));
  EXPECT_TRUE(config::Load()->HideDockIcon);
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()), std::vector<std::string>{});
  app->openTab("about");
  auto calls = shell.Calls();
  // The window is shown before the navigate event goes out, and the Dock call says "off" because
  // of the setting saved while hidden.
  EXPECT_EQ(WithoutChangeEvents(calls), (std::vector<std::string>{"SetDockVisible off", "ShowWindow", "Emit navigate"}));
  // The payload is JSON text, hence the inner quotes.
  EXPECT_EQ(shell.Events("navigate").at(0).json, "\"about\"");

  // While shown, the Dock follows the switch at once.
  shell.Clear();
  EXPECT_TRUE(Flag(Call("SetDockIcon", "[true]"), "ok"));
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()), (std::vector<std::string>{"SetDockVisible on", "ShowWindow"}));

  shell.Clear();
  EXPECT_EQ(*app->Call("HideWindow", ""), "null");
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()), (std::vector<std::string>{"HideWindow", "SetDockVisible off"}));

  // A front end without a window shows nothing.
  shell.window = false;
  shell.Clear();
  app->showWindow();
  EXPECT_TRUE(WithoutChangeEvents(shell.Calls()).empty());
}

TEST_F(AppTest, StartedAppliesThemeTrayAndShowFlag) {
  ASSERT_TRUE(config::Update([](config::Config& c) {
                c.Theme = "dark";
                c.HideTrayIcon = true;
              }).ok());
  MakeApp();
  app->attach(shell);
  shell.Clear();
  app->started(false);
  EXPECT_EQ(shell.Calls(), (std::vector<std::string>{"SetAppearance dark", "SetTrayVisible off"}));
  shell.Clear();
  // A second start applies theme and tray again rather than skipping them, and the show flag adds
  // the Dock and window calls after them.
  app->started(true);
  EXPECT_EQ(shell.Calls(),
            (std::vector<std::string>{"SetAppearance dark", "SetTrayVisible off", "SetDockVisible on", "ShowWindow"}));

  shell.Clear();
  EXPECT_TRUE(Flag(Call("SetTheme", R"(["system"])"), "ok"));
  EXPECT_TRUE(Flag(Call("SetTrayIcon", "[true]"), "ok"));
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()), (std::vector<std::string>{"SetAppearance system", "SetTrayVisible on"}));
  // The setting is stored inverted: visible true is saved as HideTrayIcon false.
  EXPECT_FALSE(config::Load()->HideTrayIcon);
}

TEST_F(AppTest, HelpLinksAndQuit) {
  MakeApp();
  app->attach(shell);
  ASSERT_TRUE(Flag(Call("SetLanguage", R"(["ru"])"), "ok"));
  shell.Clear();
  Call("OpenSupport");
  Call("OpenWebsite");
  // The server is changed behind the running App, and the next OpenWebsite has to use it. The
  // support link instead follows the language, which is why Russian was chosen above.
  ASSERT_TRUE(config::Update([](config::Config& c) { c.Server = "http://127.0.0.1:9"; }).ok());
  Call("OpenWebsite");
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()),
            (std::vector<std::string>{"OpenURL https://www.example.test/ru/contact",
                                      "OpenURL https://api.example.test/integrations",
                                      "OpenURL http://127.0.0.1:9/integrations"}));
  shell.Clear();
  Call("Quit");
  // Quitting is handed to the main thread first, since commands need not run there.
  EXPECT_EQ(WithoutChangeEvents(shell.Calls()), (std::vector<std::string>{"RunOnMainThread", "Quit"}));
}

TEST_F(AppTest, AutostartOnlyForAnInstalledCopyThatNeedsNoMove) {
  // The two results are separate: a copy on removable media or a mounted volume is refused and
  // told to move, while a build folder or an unknown path is refused without that advice.
  struct Case {
    std::string program;
    bool ok, needsMove;
  } cases[] = {
      {"/usr/bin/vedadu-vevad", true, false},
      {"/media/usb/vedadu-vevad", false, true},
      {"/run/media/me/stick/vedadu-vevad", false, true},
      {"/Volumes/Vedadu Vevad/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad", false, true},
      {"/home/me/src/build/bin/vedadu-vevad", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // The previous App ends before the next is made, so the two do not overlap on the shared
    // autostart object. On the first pass there is nothing to end.
    app.reset();
    MakeApp(c.program);
    json::Value on = Call("SetAutostart", "[true]");
    EXPECT_EQ(Flag(on, "ok"), c.ok);
    EXPECT_EQ(Text(on, "detail"), "");
    EXPECT_EQ(Flag(At(on, "state"), "autostart"), c.ok);
    // The facility itself is asked as well, so a State that merely claims autostart is on would
    // not pass.
    EXPECT_EQ(autostart.Status() != service::kNotInstalled, c.ok);
    EXPECT_EQ(Flag(At(on, "state"), "needs_move"), c.needsMove);
    // Switching off succeeds even for a copy that was not allowed to switch on, and it leaves the
    // shared facility empty for the next case.
    EXPECT_TRUE(Flag(Call("SetAutostart", "[false]"), "ok"));
    EXPECT_EQ(autostart.Status(), service::kNotInstalled);
  }
}

}  // namespace
}  // namespace vv::app::testing
