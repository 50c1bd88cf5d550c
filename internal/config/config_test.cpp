/*
 * Covers the config module from its text form to its files. The Encode, Terminals and Preferences
 * tests work on Config values in memory. The ConfigTest cases go through Load, Update, Dir and
 * Remove, which take no path and find their folder from the environment, so the fixture's TempHome
 * decides where they read and write. Many cases plant raw bytes with writeFile, run one call and
 * then compare the returned Config with what lies on disk. One case also starts this program again
 * as a writer process.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/power_cut/power_cut.h"
#include "base/proc.h"
#include "config/test_home.h"

namespace vv::config {
namespace {

namespace stdfs = std::filesystem;

// A path that does not exist leaves the zeroed struct and gives 0, so a comparison with 0600 or
// 0700 fails.
mode_t modeOf(const std::string& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Plants bytes without going through Update, so a test can start from content that EncodeConfig
// would never write. A failed ASSERT here leaves only this helper; the calling test goes on.
void writeFile(const std::string& path, std::string_view bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  ASSERT_TRUE(fs::WriteFileAtomic(path, bytes));
}

// The placeholder turns a failed read into a visible mismatch in the caller's comparison.
std::string readFile(const std::string& path) {
  auto r = fs::ReadFile(path);
  return r ? *r : "<unreadable>";
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets callers compare the complete listing
  // exactly.
  std::sort(names.begin(), names.end());
  return names;
}

// No file of this process may grow past limit bytes while it lives, so a
// save fails the way it does on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the code under test can handle.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. An unprivileged process cannot raise its hard limit again, so
    // lowering that one would make the destructor's restore fail.
    rlimit r{limit, old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  // The limit goes back before the signal handler, so the default action is never in force while
  // the low limit still applies.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// This test program run again as one of the writers of
// TwoProcessesKeepThePairingAndEveryChange: VV_CONFIG_WRITER=NAME,COUNT makes
// it do COUNT updates, each adding one network printer, and exit before any
// test runs. Exit status 3: an update saw the pairing gone.
int runAsWriterWhenAsked() {
  const char* spec = std::getenv("VV_CONFIG_WRITER");
  if (!spec) return 0;
  std::string s(spec);
  // For "a,200" the name is "a" and the count 200, which adds the printers a0 to a199.
  std::string name = s.substr(0, s.find(','));
  int count = std::atoi(s.substr(s.find(',') + 1).c_str());
  for (int i = 0; i < count; ++i) {
    // Starts true, so an update that fails without running its callback exits with status 4 and is
    // not mistaken for a lost pairing.
    bool paired = true;
    auto u = Update([&](Config& c) {
      paired = c.DeviceID == 7 && !c.Server.empty();
      // The list is read inside the callback, from the Config that Update passes in. A copy kept
      // from an earlier round would drop what the other writer added since.
      auto list = c.NetworkPrinterList();
      list.push_back(name + std::to_string(i));
      c.NetworkPrinters = std::move(list);
    });
    if (!paired) std::_Exit(3);
    if (!u.ok()) std::_Exit(4);
  }
  // Ends the process without running static destructors or exit handlers, while static
  // initialization is still under way.
  std::_Exit(0);
}
// Initializing this variable is what calls the function before main. In a normal run the
// environment variable is unset and it becomes 0.
const int kRunAsWriter = runAsWriterWhenAsked();

// GoogleTest builds a new fixture object for each test, so no test sees another's files. file()
// only joins strings; unlike Dir() it does not create the folder.
class ConfigTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::string file() const { return home.appDir() + "/config.json"; }
};

TEST(Encode, EmptyConfigWritesOnlyTheAlwaysPresentKeys) {
  EXPECT_EQ(EncodeConfig(Config{}),
            "{\n"
            "  \"server\": \"\",\n"
            "  \"device_id\": 0,\n"
            "  \"device_name\": \"\",\n"
            "  \"venue_name\": \"\",\n"
            "  \"network_printers\": null,\n"
            "  \"printer\": \"\",\n"
            "  \"paper_width\": 0\n"
            "}");
}

TEST(Encode, FullConfigInFileOrderWithStandardEscaping) {
  Config c;
  c.Server = "https://pos.example:8443";
  // This is 2^53 + 1, the first whole number a double cannot hold. A trip through floating point
  // would write ...992.
  c.DeviceID = 9007199254740993;
  c.DeviceName = "Kassa 1";
  c.VenueName = "Bar <Dva> & \"Tri\"";
  c.VenueLogoURL = "https://cdn.example/logo.png";
  c.NetworkPrinters = std::vector<std::string>{"192.168.1.50:9100", "[fe80::1]:9100"};
  c.Printer = "tcp://192.168.1.50:9100";
  c.PaperWidth = 58;
  c.HideDockIcon = true;
  c.HideTrayIcon = true;
  c.Language = "ka";
  c.Theme = "dark";
  c.UpdateNoAutoCheck = true;
  c.UpdateAutoInstall = true;
  c.UpdateInstallHour = 4;
  c.PayDevScenario = "approve";
  c.PayTimeoutSec = 90;
  // The second entry sets only its provider: its unset fields disappear from the output, but
  // "enabled" is written even when false.
  c.PaymentTerminals = {
      {.ID = 12, .Provider = "sber", .Name = "Front", .Transport = "lan", .Address = "10.0.0.5:8888",
       .TerminalID = "T1", .ExchangeDir = "/x", .CLIPath = "/bin/pay", .CLIArgs = "-a {amount}",
       .NoSlip = true, .Enabled = true},
      {.Provider = "dev"},
  };
  // Copies the first terminal into the flat Pay fields, which the expected text shows as
  // pay_provider to pay_no_slip.
  c.SyncPrimaryPayFromTerminals();
  EXPECT_EQ(EncodeConfig(c),
            R"({
  "server": "https://pos.example:8443",
  "device_id": 9007199254740993,
  "device_name": "Kassa 1",
  "venue_name": "Bar \u003cDva\u003e \u0026 \"Tri\"",
  "venue_logo_url": "https://cdn.example/logo.png",
  "network_printers": [
    "192.168.1.50:9100",
    "[fe80::1]:9100"
  ],
  "printer": "tcp://192.168.1.50:9100",
  "paper_width": 58,
  "hide_dock_icon": true,
  "hide_tray_icon": true,
  "language": "ka",
  "theme": "dark",
  "update_no_auto_check": true,
  "update_auto_install": true,
  "update_install_hour": 4,
  "pay_dev_scenario": "approve",
  "pay_provider": "sber",
  "pay_name": "Front",
  "pay_transport": "lan",
  "pay_address": "10.0.0.5:8888",
  "pay_terminal_id": "T1",
  "pay_exchange_dir": "/x",
  "pay_cli_path": "/bin/pay",
  "pay_cli_args": "-a {amount}",
  "pay_no_slip": true,
  "pay_timeout_sec": 90,
  "payment_terminals": [
    {
      "id": 12,
      "provider": "sber",
      "name": "Front",
      "transport": "lan",
      "address": "10.0.0.5:8888",
      "terminal_id": "T1",
      "exchange_dir": "/x",
      "cli_path": "/bin/pay",
      "cli_args": "-a {amount}",
      "no_slip": true,
      "enabled": true
    },
    {
      "provider": "dev",
      "enabled": false
    }
  ]
})");
}

TEST_F(ConfigTest, UpdateWritesPrivateFileThatLoadsBack) {
  auto u = Update([](Config& c) {
    c.Server = "https://pos.example";
    c.DeviceID = 7;
    // An empty list differs from an unset one: this must be written as [], where a default Config
    // writes null.
    c.NetworkPrinters = std::vector<std::string>{};
  });
  ASSERT_TRUE(u.ok()) << u.error->Message();
  EXPECT_EQ(u.config->DeviceID, 7);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(home.appDir()), 0700u);
  // The lock file stays behind after an update. The exact listing also proves that no temporary
  // file is left.
  EXPECT_EQ(filesIn(home.appDir()), (std::vector<std::string>{"config.json", "config.json.lock"}));
  EXPECT_EQ(readFile(file()), EncodeConfig(*u.config));
  EXPECT_NE(readFile(file()).find("\"network_printers\": []"), std::string::npos);
  auto loaded = Load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, *u.config);
}

TEST_F(ConfigTest, AnUpdateThatReturnedSurvivesAPowerCut) {
  ASSERT_TRUE(Update([](Config& c) { c.Server = "https://pos.example"; }).ok());
  // Watching starts after a first save, so the update under test replaces an existing file.
  auto cut = test_support::PowerCut::Watch(home.appDir());
  auto u = Update([](Config& c) { c.DeviceID = 7; });
  ASSERT_TRUE(u.ok()) << u.error->Message();
  // Looked at straight after Update returns, with no step in between that could still push the
  // data to disk.
  EXPECT_EQ(cut->Now()["config.json"], EncodeConfig(*u.config));
}

TEST_F(ConfigTest, LoadReadsLenientlyAndTreatsBadFilesAsEmpty) {
  EXPECT_EQ(*Load(), Config{}) << "no file";

  // Keys match whatever their letter case, an unknown key is skipped with its nested value, and
  // null leaves the list unset.
  writeFile(file(), R"({"SERVER":"https://a.example","Device_Id":5,"unknown":{"x":[1]},"network_printers":null})");
  auto c = Load();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Server, "https://a.example");
  EXPECT_EQ(c->DeviceID, 5);
  EXPECT_FALSE(c->NetworkPrinters.has_value());

  // The second text has a good server but a string for paper_width. The result must be wholly
  // empty, not a Config holding just the server. "[]" is valid JSON but no object.
  for (std::string_view bad : {"{", R"({"server":"s","paper_width":"80"})", "[]", "", "\xff"}) {
    writeFile(file(), bad);
    auto r = Load();
    ASSERT_TRUE(r) << bad;
    EXPECT_EQ(*r, Config{}) << bad;
  }
}

TEST_F(ConfigTest, ReadErrorsOtherThanMissingAreReturnedAndUpdateDoesNotRun) {
  // Reading a folder fails with an error other than "not found", so it must not count as a missing
  // file.
  stdfs::create_directories(file());  // a folder where the file should be
  EXPECT_FALSE(Load());
  bool called = false;
  auto u = Update([&](Config&) { called = true; });
  EXPECT_FALSE(u.ok());
  EXPECT_FALSE(u.config.has_value());
  // Running the callback on an empty Config and saving the result would replace settings that
  // merely could not be read.
  EXPECT_FALSE(called);
}

TEST_F(ConfigTest, FailedSaveReturnsNewValuesAndLeavesOldFile) {
  ASSERT_TRUE(Update([](Config& c) { c.VenueName = "old"; }).ok());
  std::string before = readFile(file());
  // The lambda bounds the limit's life: it is lifted before the checks below run, since it holds
  // for the whole process.
  auto u = [] {
    FileSizeLimit full(16);  // like a full disk: the new content cannot be written
    return Update([](Config& c) { c.VenueName = "new"; });
  }();
  EXPECT_FALSE(u.ok());
  // Unlike after a read error, the Config is present here, so a caller can go on with the new
  // values although they were not saved.
  ASSERT_TRUE(u.config.has_value());
  EXPECT_EQ(u.config->VenueName, "new");
  EXPECT_EQ(readFile(file()), before);
}

TEST_F(ConfigTest, UpdateKeepsAnUndecodableFileBesideTheNewOne) {
  // The device_id is a string, so the whole text fails to decode and the update starts from an
  // empty Config. Without the backup the server and the terminal would be lost.
  const std::string broken = R"({"server":"https://pos.example","device_id":"12","payment_terminals":[{"provider":"sber"}]})";
  writeFile(file(), broken);
  auto u = Update([](Config& c) { c.Language = "ru"; });
  ASSERT_TRUE(u.ok()) << u.error->Message();
  EXPECT_EQ(readFile(file() + ".bad"), broken);
  EXPECT_EQ(modeOf(file() + ".bad"), 0600u);
  EXPECT_EQ(Load()->Language, "ru");

  // Once the file decodes again, later updates leave the backup alone.
  ASSERT_TRUE(Update([](Config& c) { c.Theme = "dark"; }).ok());
  // A second backup would have replaced the broken original with the good file.
  EXPECT_EQ(readFile(file() + ".bad"), broken);
}

TEST_F(ConfigTest, UndecodableFileStaysWhenItCannotBeKept) {
  writeFile(file(), "{ \"server\": ");
  auto u = [] {
    // The broken text is 12 bytes long, so copying it stops at the limit of 4.
    FileSizeLimit full(4);  // not even the backup fits
    return Update([](Config& c) { c.Language = "ru"; });
  }();
  EXPECT_FALSE(u.ok());
  ASSERT_TRUE(u.config.has_value());
  EXPECT_EQ(u.config->Language, "ru");
  // With no backup made, this file is the only copy of the user's data and must not be replaced.
  EXPECT_EQ(readFile(file()), "{ \"server\": ");
}

TEST_F(ConfigTest, ConcurrentUpdatesLoseNoChange) {
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([] {
      // Each step reads and raises the same number. Two updates that overlapped would store the
      // same value, and the total would end below 4 * 25 = 100.
      for (int k = 0; k < kEach; ++k) ASSERT_TRUE(Update([](Config& c) { ++c.DeviceID; }).ok());
    });
  // Destroying a jthread joins it, so all updates are done before the final Load.
  threads.clear();
  EXPECT_EQ(Load()->DeviceID, kThreads * kEach);
}

TEST_F(ConfigTest, TwoProcessesKeepThePairingAndEveryChange) {
  ASSERT_TRUE(Update([](Config& c) {
                c.Server = "https://pos.example";
                c.DeviceID = 7;
                // The writers never touch this field, so it shows whether either of them saved a
                // Config that was not built on the file's content.
                c.Printer = "EPSON";
              }).ok());
  constexpr int kEach = 200;
  std::atomic<bool> writing{true};
  int unpairedReads = 0;
  std::jthread reader([&] {
    while (writing) {
      auto c = Load();  // an empty or half-written file loads as an empty Config
      if (!c || c->DeviceID != 7) ++unpairedReads;
    }
  });
  // Linux's link to the running program, so the writers are this same test binary.
  std::string self = stdfs::read_symlink("/proc/self/exe").string();
  auto writer = [&](const std::string& name, proc::Output& out) {
    // The writers find the config folder through the environment, so they must inherit this test's
    // settings besides the added variable.
    out = proc::Run(Context::Background(),
                    proc::Command{.argv = {self}, .env = {{"VV_CONFIG_WRITER", name + "," + std::to_string(kEach)}}});
  };
  proc::Output a, b;
  {
    // Both threads join at the end of the block, so a and b are filled before they are read.
    // Without std::ref the threads would try to pass copies.
    std::jthread first(writer, "a", std::ref(a)), second(writer, "b", std::ref(b));
  }
  writing = false;
  // unpairedReads is a plain int that the reader changes, so it may be read only after this join.
  reader.join();

  EXPECT_TRUE(a.Ok()) << a.error->Message();
  EXPECT_TRUE(b.Ok()) << b.error->Message();
  EXPECT_EQ(unpairedReads, 0);
  auto c = Load();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->DeviceID, 7);
  EXPECT_EQ(c->Printer, "EPSON");
  auto printers = c->NetworkPrinterList();
  // The writers interleave in any order, and text order puts a10 before a2, so both lists get the
  // same sort before the comparison of 400 names.
  std::sort(printers.begin(), printers.end());
  std::vector<std::string> expected;
  for (const char* name : {"a", "b"})
    for (int i = 0; i < kEach; ++i) expected.push_back(name + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printers, expected) << "changes were lost";
  EXPECT_EQ(filesIn(home.appDir()), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

TEST_F(ConfigTest, DirPrefersNewNameAndHonoursLegacyFolder) {
  const std::string base = home.configHome();
  const std::string legacy = base + "/DudiriVazudUzizi";

  // Only the legacy folder: used for reading and writing.
  writeFile(legacy + "/config.json", R"({"venue_name":"Old place"})");
  EXPECT_EQ(*Dir(), legacy);
  EXPECT_EQ(Load()->VenueName, "Old place");
  ASSERT_TRUE(Update([](Config& c) { c.DeviceID = 3; }).ok());
  EXPECT_EQ(Load()->DeviceID, 3);
  // Had the update created the new folder, the next Dir() would choose it and hide the legacy
  // settings.
  EXPECT_FALSE(stdfs::exists(home.appDir()));

  // Once the new folder exists, it wins; the legacy one is left as it is.
  stdfs::create_directories(home.appDir());
  EXPECT_EQ(*Dir(), home.appDir());
  // Nothing is copied over: the new folder starts empty although the legacy file still exists.
  EXPECT_EQ(*Load(), Config{});
  EXPECT_TRUE(stdfs::exists(legacy + "/config.json"));
}

TEST_F(ConfigTest, DirIgnoresLegacyPlainFileAndFallsBackToHome) {
  // Only a folder counts as legacy; a plain file of that name must not be chosen.
  writeFile(home.configHome() + "/DudiriVazudUzizi", "not a folder");
  EXPECT_EQ(*Dir(), home.appDir());
  EXPECT_EQ(modeOf(home.appDir()), 0700u);

  // A relative value is ignored just like an unset one, so both cases end in HOME's .config.
  home.set("XDG_CONFIG_HOME", "relative/path");
  EXPECT_EQ(*Dir(), home.root() + "/home/.config/VedaduVevad");
  home.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(*Dir(), home.root() + "/home/.config/VedaduVevad");

  home.set("HOME", std::nullopt);
  EXPECT_FALSE(Dir());
  // With no folder to look in, Load reports an error; an empty Config is only for a missing or
  // undecodable file.
  EXPECT_FALSE(Load());
  EXPECT_FALSE(Update([](Config&) {}).ok());
}

TEST_F(ConfigTest, DirResetsPermissions) {
  stdfs::create_directories(home.appDir());
  ::chmod(home.appDir().c_str(), 0755);
  // The folder already exists, so mkdir's mode plays no part; the chmod in Dir() must do this.
  ASSERT_TRUE(Dir());
  EXPECT_EQ(modeOf(home.appDir()), 0700u);
}

TEST_F(ConfigTest, RemoveDeletesTheWholeFolder) {
  ASSERT_TRUE(Update([](Config& c) { c.DeviceID = 1; }).ok());
  // A file other than the config shows that Remove clears the folder and not just what Update
  // wrote.
  writeFile(home.appDir() + "/token", "x");
  ASSERT_TRUE(Remove());
  EXPECT_FALSE(stdfs::exists(home.appDir()));
}

TEST_F(ConfigTest, LoadMigratesFlatTerminalAndRefreshesMirror) {
  writeFile(file(), R"({"pay_provider":"x","pay_no_slip":true})");
  auto c = Load();
  ASSERT_EQ(c->PaymentTerminals.size(), 1u);
  // The old flat form has no id or enabled flag; the entry made from it gets id 0 and counts as
  // enabled.
  EXPECT_EQ(c->PaymentTerminals[0], (PaymentTerminalEntry{.ID = 0, .Provider = "x", .NoSlip = true, .Enabled = true}));

  // When a list is present it wins over the flat fields. Its first entry fills them even when
  // disabled, and what that entry lacks, such as the name, is cleared.
  writeFile(file(), R"({"pay_provider":"stale","pay_name":"stale","pay_no_slip":true,
      "payment_terminals":[{"id":4,"provider":"lan_ecr","address":"10.0.0.9:2000","enabled":false},{"provider":"dev"}]})");
  c = Load();
  EXPECT_EQ(c->PayProvider, "lan_ecr");
  EXPECT_EQ(c->PayName, "");
  EXPECT_EQ(c->PayAddress, "10.0.0.9:2000");
  EXPECT_FALSE(c->PayNoSlip);
  EXPECT_EQ(c->PaymentTerminals.size(), 2u);

  // A provider of spaces only makes no terminal, and Load then leaves the other flat fields alone.
  writeFile(file(), R"({"pay_provider":"   ","pay_name":"n"})");
  c = Load();
  EXPECT_TRUE(c->PaymentTerminals.empty());
  EXPECT_EQ(c->PayName, "n");
}

TEST(Terminals, SyncClearsMirrorWhenListIsEmpty) {
  Config c;
  c.PayProvider = "x";
  c.PayCLIArgs = "y";
  c.PayNoSlip = true;
  c.PayDevScenario = "approve";
  c.PayTimeoutSec = 30;
  // Called directly on an empty list, this clears the mirror, whereas Load above kept pay_name.
  c.SyncPrimaryPayFromTerminals();
  EXPECT_EQ(c.PayProvider, "");
  EXPECT_EQ(c.PayCLIArgs, "");
  EXPECT_FALSE(c.PayNoSlip);
  EXPECT_EQ(c.PayDevScenario, "approve") << "not part of the mirror";
  EXPECT_EQ(c.PayTimeoutSec, 30);
}

TEST(Terminals, FindPaymentTerminal) {
  Config c;
  EXPECT_EQ(c.FindPaymentTerminal(7), nullptr);
  // Two entries share id 7, and the first one must be found.
  c.PaymentTerminals = {{.ID = 3, .Provider = "a"}, {.ID = 7, .Provider = "b"}, {.ID = 7, .Provider = "c"}};
  EXPECT_EQ(c.FindPaymentTerminal(7)->Provider, "b");
  // An unknown, zero or negative id falls back to the first terminal, so null comes back only for
  // an empty list.
  EXPECT_EQ(c.FindPaymentTerminal(8)->Provider, "a");
  EXPECT_EQ(c.FindPaymentTerminal(0)->Provider, "a");
  EXPECT_EQ(c.FindPaymentTerminal(-7)->Provider, "a");
  // The pointer leads into the list itself and not to a copy, so it holds only until the vector
  // reallocates or drops the entry.
  c.FindPaymentTerminal(7)->Name = "changed in place";
  EXPECT_EQ(c.PaymentTerminals[1].Name, "changed in place");
}

TEST(Preferences, UpdateHourAndAutoCheck) {
  struct Case {
    int hour;
    int want;
  };
  // Hours 0 to 23 are kept; 24 and -1 lie just outside and become 3.
  for (auto [hour, want] : {Case{0, 0}, Case{23, 23}, Case{24, 3}, Case{-1, 3}, Case{12, 12}}) {
    Config c;
    c.UpdateInstallHour = hour;
    EXPECT_EQ(c.NormalizedUpdateHour(), want) << hour;
    EXPECT_EQ(NormalizedUpdateHour(&c), want) << hour;
  }
  EXPECT_EQ(NormalizedUpdateHour(nullptr), 3);

  Config c;
  EXPECT_TRUE(c.UpdateAutoCheckEnabled());
  c.UpdateNoAutoCheck = true;
  EXPECT_FALSE(UpdateAutoCheckEnabled(&c));
  // A null Config behaves like a default one: automatic checks are on.
  EXPECT_TRUE(UpdateAutoCheckEnabled(nullptr));
}

}  // namespace
}  // namespace vv::config
