/*
 * Builds help and error texts by reading the CLI11 objects, so no command or option name is
 * written out here. Synopsis supplies both a command's own usage line and its entry in the root's
 * list. UnknownCommand looks at the raw words and needs no parse, while UsageError reads what a
 * failed parse left in root: the command it reached and the words it did not take. Both get
 * suggestions from Nearest and close with seeHelp.
 */
#include "usage.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vv::cli {
namespace {

// toupper is undefined for negative values, which a plain char can hold outside ASCII, hence the
// cast to unsigned char.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A lone "-" counts as an ordinary argument.
bool isOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

std::string programName(const CLI::App& cmd) {
  const CLI::App* root = &cmd;
  while (root->get_parent()) root = root->get_parent();
  return root->get_name();
}

std::string seeHelp(const CLI::App& root, const CLI::App* cmd) {
  if (!cmd) return "Run \"" + root.get_name() + " --help\" for the list of commands.";
  return "Run \"" + root.get_name() + " " + cmd->get_name() + " --help\" for its usage.";
}

// Edits (insert, delete, replace, swap two neighbours) that turn a into b.
size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b; row and
  // column 0 stand for the empty beginning.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
      // Without this step a swap would cost two replacements: "jsno" to "json" is d[2][2] + 1 = 1,
      // not 2. The tests on i and j keep the indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The empty filter selects every defined subcommand; get_subcommands() without an argument returns
// only those the parse reached.
std::vector<std::string> commandNames(const CLI::App& root) {
  std::vector<std::string> names;
  for (const auto* sub : root.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// CLI11 keeps long names without dashes, so they are put back to compare with the word as typed.
std::vector<std::string> longOptionNames(const CLI::App& cmd) {
  std::vector<std::string> names;
  for (const auto* opt : cmd.get_options())
    for (const auto& name : opt->get_lnames()) names.push_back("--" + name);
  return names;
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "unknown option "--jsn"; did you mean "--json"?" for each word the command
// did not take.
std::string extrasMessage(const CLI::App& cmd, const std::vector<std::string>& extras) {
  std::string out;
  for (const auto& word : extras) {
    if (!out.empty()) out += "\n";
    if (!isOption(word)) {
      out += "unexpected argument " + inQuotes(word);
      continue;
    }
    // The value is cut off so that it does not count as edits: "--pgn=out.png" is looked up as
    // "--pgn". Without "=" the whole word stays.
    std::string name = word.substr(0, word.find('='));
    out += "unknown option " + inQuotes(name);
    if (auto near = Nearest(name, longOptionNames(cmd))) out += "; did you mean " + inQuotes(*near) + "?";
  }
  return out;
}

}  // namespace

std::string Synopsis(const CLI::App& cmd) {
  std::string out = cmd.get_name();
  // Required items stand bare and optional ones in brackets, here and for the options below.
  for (const auto* opt : cmd.get_options([](const CLI::Option* o) { return o->get_positional(); }))
    out += " " + (opt->get_required() ? upper(opt->get_name()) : "[" + upper(opt->get_name()) + "]");
  for (const auto* opt : cmd.get_options([](const CLI::Option* o) { return o->nonpositional(); })) {
    if (opt == cmd.get_help_ptr()) continue;
    std::string item = opt->get_lnames().empty() ? opt->get_name() : "--" + opt->get_lnames().front();
    // A flag has no type name and so shows its name alone.
    if (auto placeholder = opt->get_type_name(); !placeholder.empty()) item += " " + placeholder;
    out += " " + (opt->get_required() ? item : "[" + item + "]");
  }
  return out;
}

// The name passed in is ignored. The description is printed here, which is why make_description
// returns nothing: it would otherwise appear twice.
std::string UsageFormatter::make_usage(const CLI::App* app, std::string) const {
  std::string usage = app->get_parent() ? programName(*app) + " " + Synopsis(*app) : app->get_name() + " COMMAND [OPTIONS]";
  return "Usage: " + usage + "\n" + app->get_description() + "\n";
}

std::string UsageFormatter::make_option_name(const CLI::Option* opt, bool positional) const {
  return positional ? upper(opt->get_name()) : CLI::Formatter::make_option_name(opt, false);
}

std::string UsageFormatter::make_option_opts(const CLI::Option* opt) const {
  return opt->get_positional() ? "" : CLI::Formatter::make_option_opts(opt);
}

// A command's help uses the base layout, which calls back into the overrides here. The root is
// assembled by hand to show whole synopses instead of bare names.
std::string UsageFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
  if (app->get_parent()) return CLI::Formatter::make_help(app, name, mode);
  std::ostringstream out;
  out << make_usage(app, name) << "\nCommands:\n";
  for (const auto* sub : app->get_subcommands({}))
    CLI::detail::format_help(out, app->get_name() + " " + Synopsis(*sub), sub->get_description(), get_column_width());
  out << make_groups(app, mode) << "\n" << make_footer(app);
  return out.str();
}

// CLI11 appends a check's description to the type name, which Synopsis prints. Clearing it leaves
// the failure text alone: a bad value still gives "60 not in {58,80}".
CLI::Option* OneOf(CLI::Option* opt, std::initializer_list<std::string> words) {
  std::string shown;
  for (const auto& w : words) shown += (shown.empty() ? "" : "|") + w;
  // The words are the placeholder already; the check need not list them again.
  return opt->check(CLI::IsMember(std::vector<std::string>(words)).description(""))->type_name(shown);
}

// The text is fixed at the time of the call, so cmd must already hang under a named root. A second
// call replaces the first example.
void Example(CLI::App* cmd, std::string_view line) {
  cmd->footer("Example:\n  " + programName(*cmd) + " " + std::string(line));
}

std::optional<std::string> Nearest(std::string_view typed, const std::vector<std::string>& known) {
  // Every word starts with an empty one, and the size() - 1 below would wrap around.
  if (typed.empty()) return std::nullopt;
  // A beginning names the shortest command that starts with it ("virt").
  std::optional<std::string> best;
  for (const auto& k : known)
    if (k.starts_with(typed) && (!best || k.size() < best->size())) best = k;
  if (best) return best;
  // Else the fewest edits, at most two and fewer than half the word, so that
  // a short unrelated word suggests nothing.
  size_t bestDistance = std::min<size_t>(2, (typed.size() - 1) / 2);
  // The limit for "jobz" is min(2, 3 / 2) = 1, enough for "jobs". "bob" may also differ by 1, but
  // "jobs" is 2 edits away, so nothing is suggested.
  for (const auto& k : known) {
    size_t d = editDistance(typed, k);
    // On equal distance the earlier word in known stays.
    if (d <= bestDistance && (!best || d < editDistance(typed, *best))) best = k;
  }
  return best;
}

std::optional<std::string> UnknownCommand(const CLI::App& root, const std::vector<std::string>& args) {
  auto it = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !isOption(a); });
  // A line of options alone is no unknown command; UsageError has the message for that.
  if (it == args.end()) return std::nullopt;
  auto names = commandNames(root);
  if (std::find(names.begin(), names.end(), *it) != names.end()) return std::nullopt;
  std::string message = "unknown command " + inQuotes(*it);
  if (auto near = Nearest(*it, names)) message += "; did you mean " + inQuotes(*near) + "?";
  return message + "\n" + seeHelp(root, nullptr);
}

// Pass the exception as caught by reference: a copy cut down to ParseError would match neither
// cast below.
std::string UsageError(const CLI::App& root, const CLI::ParseError& e) {
  const CLI::App* cmd = nullptr;
  // Only commands the parse reached are listed here; cmd stays null if there was none.
  for (const auto* sub : root.get_subcommands()) cmd = sub;
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) what = extrasMessage(cmd ? *cmd : root, root.remaining(true));
  // With a command, the error is about its own arguments and CLI11's text stays, as in "CODE is
  // required".
  if (dynamic_cast<const CLI::RequiredError*>(&e) && !cmd) what = "missing command";
  return (cmd ? cmd->get_name() + ": " : "") + what + "\n" + seeHelp(root, cmd);
}

}  // namespace vv::cli
