#pragma once
// How the program explains itself: the one-line synopsis of each command
// (built from its CLI11 definition, so --help, the manual page and the
// README's list never disagree with what the parser accepts), the help
// layout, and the messages for a command line that could not be parsed.
#include <CLI/CLI.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vv::cli {

// "pair CODE [--server URL] [--name NAME]": the command's name, its
// positionals and its options with their value placeholders.
std::string Synopsis(const CLI::App& cmd);

// The help layout: the root lists every command with its synopsis; a
// command's usage line is its synopsis.
class UsageFormatter : public CLI::Formatter {
 public:
  UsageFormatter() { label("Positionals", "Arguments"); }
  // "Usage:" first, then the description: the layout help2man reads.
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_description(const CLI::App*) const override { return ""; }
  // The root: usage, the commands, then the options (help2man reads the list
  // of commands into the manual page's description).
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
  // Arguments by their placeholder alone ("CODE"), as the synopsis shows them.
  std::string make_option_name(const CLI::Option* opt, bool positional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
};

// Restricts an option to a few words and shows them as its value
// placeholder: "--paper 58|80".
CLI::Option* OneOf(CLI::Option* opt, std::initializer_list<std::string> words);

// Ends a command's --help with one example command line.
void Example(CLI::App* cmd, std::string_view line);

// The known word closest to a mistyped one, if any is close enough to be
// what was meant: a word it begins, else one a couple of keystrokes away.
std::optional<std::string> Nearest(std::string_view typed, const std::vector<std::string>& known);

// The first word of args that is not an option and names no command of
// root, with the message that says so; nullopt when the command is known
// (or missing).
std::optional<std::string> UnknownCommand(const CLI::App& root, const std::vector<std::string>& args);

// The message for a parse error of the command line, naming what was wrong
// and where to read the usage.
std::string UsageError(const CLI::App& root, const CLI::ParseError& e);

}  // namespace vv::cli
