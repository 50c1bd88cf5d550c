// What the program says about its own use: the answers to mistyped command
// lines, every command's --help, and the README's command list, which must
// be the program's --help word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "test_process.h"
#include "usage.h"

namespace vv::cli {
namespace {

using testing::Home;
using testing::RunCLI;

// UsageError and UnknownCommand end without a newline, so the last one here comes from the
// program's printing.
const std::string kSeeCommands = "Run \"vedadu-vevad-cli --help\" for the list of commands.\n";

// The rows up to "xy" expect the form that UnknownCommand builds, the later ones that of
// UsageError, where the command's name leads if one was reached.
TEST(UsageCLI, MistypedCommandLinesSayWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // "printer" is also two edits from "print", but being the beginning of "printers" decides first.
  // "xy" allows (2 - 1) / 2 = 0 edits, so it gets no suggestion.
  const Case cases[] = {
      {{"jobz"}, "unknown command \"jobz\"; did you mean \"jobs\"?\n" + kSeeCommands},
      {{"prnt"}, "unknown command \"prnt\"; did you mean \"print\"?\n" + kSeeCommands},
      {{"statsu", "--json"}, "unknown command \"statsu\"; did you mean \"status\"?\n" + kSeeCommands},
      {{"unpiar"}, "unknown command \"unpiar\"; did you mean \"unpair\"?\n" + kSeeCommands},
      {{"printer"}, "unknown command \"printer\"; did you mean \"printers\"?\n" + kSeeCommands},
      {{"virtual", "--out", "x"}, "unknown command \"virtual\"; did you mean \"virtual-printer\"?\n" + kSeeCommands},
      {{"frobnicate"}, "unknown command \"frobnicate\"\n" + kSeeCommands},
      {{"xy"}, "unknown command \"xy\"\n" + kSeeCommands},
      {{"status", "--jsno"},
       "status: unknown option \"--jsno\"; did you mean \"--json\"?\n"
       "Run \"vedadu-vevad-cli status --help\" for its usage.\n"},
      {{"render", "r.json", "--pgn=out.png"},
       "render: unknown option \"--pgn\"; did you mean \"--png\"?\n"
       "Run \"vedadu-vevad-cli render --help\" for its usage.\n"},
      {{"status", "now"},
       "status: unexpected argument \"now\"\nRun \"vedadu-vevad-cli status --help\" for its usage.\n"},
      {{"pair"}, "pair: CODE is required\nRun \"vedadu-vevad-cli pair --help\" for its usage.\n"},
      {{"render", "r.json", "--paper", "60"},
       "render: --paper: 60 not in {58,80}\nRun \"vedadu-vevad-cli render --help\" for its usage.\n"},
      {{"--json"}, "missing command\n" + kSeeCommands},
  };
  Home home;
  for (const auto& c : cases) {
    auto r = RunCLI(c.args, home.Env());
    // Rows can share their first word, as the "status" ones do; the message in the failure output
    // tells them apart.
    std::string line = c.args.front();
    EXPECT_EQ(r.exitCode, 2) << line;
    EXPECT_EQ(r.err, c.message) << line;
    // Errors go to stderr alone, so a script reading stdout gets nothing to mistake for a result.
    EXPECT_EQ(r.out, "") << line;
  }
}

TEST(UsageCLI, NoArgumentsShowsTheCommandsAndFails) {
  Home home;
  auto r = RunCLI({}, home.Env());
  EXPECT_EQ(r.exitCode, 2);
  // The line break and two spaces match an entry of the command list, not the usage line.
  EXPECT_NE(r.err.find("\n  vedadu-vevad-cli pair CODE"), std::string::npos) << r.err;
}

// The suggestion comes from whatever commands exist, including ones added
// later.
TEST(UsageCLI, NearestWord) {
  const std::vector<std::string> known{"pair", "print", "printers", "jobs", "status", "test-print"};
  EXPECT_EQ(Nearest("jobz", known), "jobs");
  // Five letters allow two edits; the swap of "ir" needs one.
  EXPECT_EQ(Nearest("pirnt", known), "print");
  EXPECT_EQ(Nearest("test", known), "test-print");
  // "print" and "printers" both begin with "pri"; the shorter one wins.
  EXPECT_EQ(Nearest("pri", known), "print");
  EXPECT_EQ(Nearest("bob", known), std::nullopt);
  EXPECT_EQ(Nearest("", known), std::nullopt);
}

// Names are read from the help itself, so a new command is tested without being added here.
// "Usage: vedadu-vevad-cli" does not match, as it lacks the line break and indent before the
// program's name.
std::vector<std::string> commandsOf(const std::string& rootHelp) {
  std::vector<std::string> names;
  std::regex line("\n  vedadu-vevad-cli ([a-z-]+)");
  // The iterator refers to both rootHelp and line, so the regex must be a named variable that
  // outlives the loop.
  for (std::sregex_iterator it(rootHelp.begin(), rootHelp.end(), line), end; it != end; ++it)
    names.push_back((*it)[1]);
  return names;
}

TEST(UsageCLI, EveryCommandHasHelpWithAnExample) {
  Home home;
  auto root = RunCLI({"--help"}, home.Env());
  ASSERT_EQ(root.exitCode, 0) << root.err;
  auto names = commandsOf(root.out);
  // If the pattern stopped matching, the loop below would run over nothing and pass; this floor
  // prevents that.
  ASSERT_GE(names.size(), 11u) << root.out;
  for (const auto& name : names) {
    auto r = RunCLI({name, "--help"}, home.Env());
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    // The usage line is the synopsis that the root's list shows.
    std::smatch listed;
    // Words one space apart belong to the synopsis; two spaces or a line break end it, since the
    // description follows in its own column or on the next line. For the same reason "print"
    // cannot match the entry of "printers".
    ASSERT_TRUE(std::regex_search(root.out, listed, std::regex("\n  vedadu-vevad-cli (" + name + "(?: \\S+)*)(?:  |\n)")));
    // The closing line break makes this the whole usage line, so an option missing from the list
    // fails too.
    EXPECT_NE(r.out.find("Usage: vedadu-vevad-cli " + listed[1].str() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Example:\n  vedadu-vevad-cli " + name), std::string::npos) << r.out;
  }
}

// The README shows `vedadu-vevad-cli --help` in the block under "The
// command line"; when a command or option changes, paste the new output.
TEST(UsageCLI, ReadmeListsTheCommandsAsHelpDoes) {
  std::ifstream in(testing::SourceDir() + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  std::smatch block;
  // block holds positions inside text, so the string must stay alive and unchanged until the last
  // comparison. A README that cannot be opened leaves it empty and fails the search below.
  const std::string text = readme.str();
  // The capture runs to the first backtick, so the help text itself must not contain one.
  ASSERT_TRUE(std::regex_search(text, block, std::regex("## The command line\n\n```\n\\$ vedadu-vevad-cli --help\n([^`]*)```")));
  Home home;
  auto r = RunCLI({"--help"}, home.Env());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Spacing and the final line break count too.
  EXPECT_EQ(block[1].str(), r.out) << "README.md's command list differs from vedadu-vevad-cli --help:\n" << r.out;
}

}  // namespace
}  // namespace vv::cli
