/*
 * Exercises Launchd against a temporary home and a fake launchctl, so no real login job is
 * touched. The fixture puts a shell script first on PATH; the script appends its arguments to a
 * log, and the tests read that log to learn which commands ran, or that none did. A flag file
 * named "running" switches the script's answer to "print". The remaining checks look at the files
 * left in the temporary home.
 */
#include "service/launchd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "config/test_home.h"

namespace vv::service {
namespace {

namespace fsys = std::filesystem;

// Creates the parent folders as needed and sets the mode explicitly; the default is read and write
// for the owner only.
void writeFile(const std::string& path, const std::string& text, fsys::perms mode = fsys::perms::owner_read |
                                                                                   fsys::perms::owner_write) {
  fsys::create_directories(fsys::path(path).parent_path());
  std::ofstream(path) << text;
  fsys::permissions(path, mode);
}

std::string readFile(const std::string& path) {
  auto r = fs::ReadFile(path);
  // The marker text tells an absent file from an empty one in a failed comparison.
  return r ? *r : "<missing>";
}

ino_t inode(const std::string& path) {
  // Zeroed first, so a failed stat yields inode 0 rather than garbage.
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// A temporary home with a stand-in launchctl on PATH that logs its
// arguments and reports the job running while a flag file exists.
class LaunchdTest : public ::testing::Test {
 protected:
  LaunchdTest() {
    bin = home.root() + "/bin";
    log = home.root() + "/launchctl.log";
    // The log line is written before the flag is checked, so a "print" that fails is recorded too.
    // Commands other than "print", such as "bootout", just succeed.
    writeFile(bin + "/launchctl",
              "#!/bin/sh\n"
              "echo \"$@\" >> " + log + "\n"
              "if [ \"$1\" = print ]; then\n"
              "  [ -f " + home.root() + "/running ] || exit 113\n"
              "  printf 'gui/501/io.corvathis.agent = {\\n\\tstate = running\\n}\\n'\n"
              "fi\n",
              fsys::perms::owner_all);
    // The script's folder comes first, so the default tool name "launchctl" finds it before a real
    // one.
    home.set("PATH", bin + ":/usr/bin:/bin");
  }

  // Must stay declared before launchd, whose initializer calls home.root(); members are built in
  // declaration order. Launchd's constructor only stores its arguments, so it may run before the
  // constructor body writes the script.
  config::testing::TempHome home;
  std::string bin, log;
  Launchd launchd{home.root() + "/home", 501};
};

// Compares the whole text rather than fragments, so any change to PlistText has to be repeated
// here.
TEST_F(LaunchdTest, PropertyListTextIsExactAndWrittenOnce) {
  const std::string program = "/Applications/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad";
  ASSERT_TRUE(launchd.EnableApp(program));
  EXPECT_EQ(launchd.plistPath(), home.root() + "/home/Library/LaunchAgents/io.corvathis.agent.plist");
  EXPECT_EQ(readFile(launchd.plistPath()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "  <key>Label</key><string>io.corvathis.agent</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array>\n"
            "    <string>/Applications/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad</string>\n"
            "    <string>--hidden</string>\n"
            "  </array>\n"
            "  <key>RunAtLoad</key><true/>\n"
            "  <key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>\n"
            "  <key>ThrottleInterval</key><integer>10</integer>\n"
            "  <key>ProcessType</key><string>Interactive</string>\n"
            "  <key>LimitLoadToSessionType</key><string>Aqua</string>\n"
            "</dict>\n"
            "</plist>\n");
  struct stat st{};
  ::stat(launchd.plistPath().c_str(), &st);
  // The permission bits are masked out of st_mode, which also carries the file type.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The same path again: the file is left alone (a rewrite would be a new
  // file through the atomic replace), and launchctl is never asked.
  ino_t before = inode(launchd.plistPath());
  ASSERT_TRUE(launchd.EnableApp(program));
  EXPECT_EQ(inode(launchd.plistPath()), before);
  // The script creates the log on its first run, so its absence proves that neither EnableApp call
  // started launchctl.
  EXPECT_FALSE(fsys::exists(log));
}

// Quotes pass through unchanged because the path is placed in element text, not in an attribute.
TEST_F(LaunchdTest, EscapesMarkupInTheProgramPath) {
  EXPECT_EQ(xmlEscape("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
  ASSERT_TRUE(launchd.EnableApp("/Apps/R&D <new>.app/Contents/MacOS/x"));
  EXPECT_NE(readFile(launchd.plistPath()).find("<string>/Apps/R&amp;D &lt;new&gt;.app/Contents/MacOS/x</string>"),
            std::string::npos);
}

TEST_F(LaunchdTest, TakesOverFromTheCommandLineEdition) {
  // Only the "run" argument matters to EnableApp, so this fragment needn't be a complete property
  // list.
  writeFile(launchd.plistPath(), "<plist><array><string>/x/dudiri-vazud-uzizi</string><string>run</string></array>");
  std::string oldProgram = home.root() + "/home/Library/Application Support/VedaduVevad/vedadu-vevad";
  writeFile(oldProgram, "old program");
  // Confirms that the file just written is the one EnableApp will delete; otherwise the later
  // absence check would prove nothing.
  ASSERT_EQ(launchd.BinaryPath(), oldProgram);

  ASSERT_TRUE(launchd.EnableApp("/Applications/V.app/Contents/MacOS/v"));
  // Exact equality also proves that bootout was the only launchctl command. The 501 is the uid
  // given to the fixture's Launchd.
  EXPECT_EQ(readFile(log), "bootout gui/501/io.corvathis.agent\n");
  EXPECT_FALSE(fsys::exists(oldProgram));
  EXPECT_EQ(readFile(launchd.plistPath()), PlistText("/Applications/V.app/Contents/MacOS/v"));
}

// Walks through all three answers in turn: no property list, a list whose job isn't loaded, a
// running job, and back to none after removal.
TEST_F(LaunchdTest, StatusAndDisable) {
  EXPECT_EQ(launchd.Status(), kNotInstalled);
  EXPECT_TRUE(launchd.DisableApp()) << "nothing to remove is fine";

  ASSERT_TRUE(launchd.EnableApp("/Applications/V.app/Contents/MacOS/v"));
  EXPECT_EQ(launchd.Status(), kInstalledNotRunning) << "launchctl print fails: job not loaded";
  // From here the script prints "state = running", the text Status searches for; the property list
  // itself is unchanged.
  writeFile(home.root() + "/running", "");
  EXPECT_EQ(launchd.Status(), kRunning);
  // Searched rather than compared whole, because each Status call made with the property list
  // present adds its own line.
  EXPECT_NE(readFile(log).find("print gui/501/io.corvathis.agent\n"), std::string::npos);

  ASSERT_TRUE(launchd.DisableApp());
  EXPECT_FALSE(fsys::exists(launchd.plistPath()));
  EXPECT_EQ(launchd.Status(), kNotInstalled);
}

// Three stages: neither name exists, only the older one, then both. The newer name is expected in
// the first and last, the older only in between.
TEST_F(LaunchdTest, OlderFolderAndFileNames) {
  std::string h = home.root() + "/home/Library/";
  EXPECT_EQ(launchd.supportDir(), h + "Application Support/VedaduVevad");
  EXPECT_EQ(launchd.LogPath(), h + "Logs/VedaduVevad.log");

  // The folder, the program and the log are looked up separately, so each needs its own older
  // entry.
  fsys::create_directories(h + "Application Support/DudiriVazudUzizi");
  writeFile(h + "Application Support/DudiriVazudUzizi/dudiri-vazud-uzizi", "");
  writeFile(h + "Logs/DudiriVazudUzizi.log", "");
  EXPECT_EQ(launchd.supportDir(), h + "Application Support/DudiriVazudUzizi");
  EXPECT_EQ(launchd.BinaryPath(), h + "Application Support/DudiriVazudUzizi/dudiri-vazud-uzizi");
  EXPECT_EQ(launchd.LogPath(), h + "Logs/DudiriVazudUzizi.log");

  // The older folder and log are still there, so this checks precedence rather than mere presence.
  fsys::create_directories(h + "Application Support/VedaduVevad");
  writeFile(h + "Logs/VedaduVevad.log", "");
  EXPECT_EQ(launchd.supportDir(), h + "Application Support/VedaduVevad") << "the new folder wins once it exists";
  EXPECT_EQ(launchd.LogPath(), h + "Logs/VedaduVevad.log");
}

// Only the path's text is examined, so neither program has to exist on disk.
TEST_F(LaunchdTest, OnlyBundledProgramsAreInstallable) {
  EXPECT_TRUE(launchd.Installable("/Applications/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad"));
  EXPECT_FALSE(launchd.Installable("/Users/me/src/build/bin/vedadu-vevad"));
}

}  // namespace
}  // namespace vv::service
