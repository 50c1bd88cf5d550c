// The interface's commands by name: positional JSON arguments are decoded
// strictly (count and types) into the App's method, and its answer is
// encoded as JSON.
#include <charconv>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>

#include "app/app.h"
#include "base/json_codec.h"
#include "base/text.h"

namespace vv::app {

// One object, built on the first call and shared by all callers, so that the error can be
// recognised with Is wherever it ends up.
const Error& ErrUnknownCommand() {
  static const Error e = Error::Sentinel("unknown command");
  return e;
}

const Error& ErrBadArguments() {
  static const Error e = Error::Sentinel("bad arguments");
  return e;
}

namespace {

using Args = std::vector<json::Value>;

// The message names the command, for example "SetPrinter: takes 1 argument(s), got 0", while
// wrapping the sentinel lets a bridge still tell this kind of failure from others.
Error badArguments(std::string_view command, std::string message) {
  return Error::WrapWith(ErrBadArguments(), std::string(command) + ": " + message);
}

// Names the expected type for the message in callWith. Whatever is neither a string nor a boolean
// counts as an integer, which holds because decodeArg refuses to compile for other types.
template <class T>
constexpr const char* typeName() {
  if constexpr (std::is_same_v<T, std::string>) return "a string";
  else if constexpr (std::is_same_v<T, bool>) return "a boolean";
  else return "an integer";
}

// Nothing is converted: the string "5" is no integer, 1 is no boolean, and null fits no type. An
// empty optional means that the value was refused.
template <class T>
std::optional<T> decodeArg(const json::Value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind == json::Kind::String) return v.text;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind == json::Kind::Bool) return v.boolean;
  } else {
    static_assert(std::is_integral_v<T>);
    // Integer literals only: no fraction, no exponent, nothing out of range.
    if (v.kind != json::Kind::Number) return std::nullopt;
    T n{};
    const char* end = v.text.data() + v.text.size();
    // Reading stops at the first character that does not belong to an integer, so "1.5" stops at
    // the point and "1e3" at the e, and both fail the test for the end. A number too large for T
    // is reported in ec.
    auto [p, ec] = std::from_chars(v.text.data(), end, n);
    if (ec == std::errc() && p == end) return n;
  }
  return std::nullopt;
}

// The caller must have checked the count already, since args[I] is read without a bounds check.
// That is why commands go through invoke.
template <class R, class... A, size_t... I>
Result<std::string> callWith([[maybe_unused]] std::string_view name, App& app, R (App::*method)(A...), const Args& args,
                             std::index_sequence<I...>) {
  // All arguments are decoded before the method is called, so a bad one never leaves a command
  // half done. The decay turns a const std::string& parameter into a string owned by the tuple.
  std::tuple<std::optional<std::decay_t<A>>...> decoded{decodeArg<std::decay_t<A>>(args[I])...};
  std::optional<Error> bad;
  (
      [&] {
        if (!bad && !std::get<I>(decoded))
          bad = badArguments(name, "argument " + std::to_string(I + 1) + " must be " + typeName<std::decay_t<A>>());
      }(),
      ...);
  if (bad) return Fail(*bad);
  if constexpr (std::is_void_v<R>) {
    (app.*method)(std::move(*std::get<I>(decoded))...);
    // A method without a result still answers with valid JSON, so callers can parse every
    // successful answer alike.
    return std::string("null");
  } else {
    // Each decoded value is used once, so it can be moved into the call.
    return json::Encode((app.*method)(std::move(*std::get<I>(decoded))...));
  }
}

template <class R, class... A>
Result<std::string> invoke(std::string_view name, App& app, R (App::*method)(A...), const Args& args) {
  // Default values in a method's declaration are lost through a member pointer, so the page has to
  // send every argument. A command that may be called with fewer needs a handler of its own, as
  // PrintAgain has.
  if (args.size() != sizeof...(A))
    return Fail(badArguments(name, "takes " + std::to_string(sizeof...(A)) + " argument(s), got " +
                                       std::to_string(args.size())));
  return callWith(name, app, method, args, std::index_sequence_for<A...>{});
}

using Handler = Result<std::string> (*)(std::string_view, App&, const Args&);

// PrintAgain's printer may be left out: the job's own printer then.
Result<std::string> handlePrintAgain(std::string_view name, App& app, const Args& args) {
  Args full = args;
  // Only a single argument is filled up. With none, invoke still refuses the call as taking two
  // arguments and getting zero.
  if (full.size() == 1) full.push_back(json::Value::String(""));
  return invoke(name, app, &App::PrintAgain, full);
}

// The method is a template argument, so each instance is an ordinary function with the signature
// of Handler and fits the table as a plain pointer.
template <auto Method>
Result<std::string> handle(std::string_view name, App& app, const Args& args) {
  return invoke(name, app, Method, args);
}

// Built once, on first use. std::less<> lets Call look up a string_view without making a string of
// it. The keys are the names the page calls, so renaming one breaks its callers even if the method
// stays.
const std::map<std::string, Handler, std::less<>>& table() {
  static const std::map<std::string, Handler, std::less<>> t = {
      {"State", &handle<&App::state>},
      {"Pair", &handle<&App::Pair>},
      {"Unpair", &handle<&App::Unpair>},
      {"TestPrinter", &handle<&App::TestPrinter>},
      {"TestPrint", &handle<&App::TestPrint>},
      {"AddNetworkPrinter", &handle<&App::AddNetworkPrinter>},
      {"RemoveNetworkPrinter", &handle<&App::RemoveNetworkPrinter>},
      {"SetPrinter", &handle<&App::SetPrinter>},
      {"SetPaperWidth", &handle<&App::SetPaperWidth>},
      {"SetPrintingEnabled", &handle<&App::SetPrintingEnabled>},
      {"SetPaymentsEnabled", &handle<&App::SetPaymentsEnabled>},
      {"AddVenuePrinter", &handle<&App::AddVenuePrinter>},
      {"UpdateVenuePrinter", &handle<&App::UpdateVenuePrinter>},
      {"RemoveVenuePrinter", &handle<&App::RemoveVenuePrinter>},
      {"RefreshPrinters", &handle<&App::RefreshPrinters>},
      {"CheckServer", &handle<&App::CheckServer>},
      {"FetchVenueLogo", &handle<&App::FetchVenueLogo>},
      {"SetAutostart", &handle<&App::SetAutostart>},
      {"SetLanguage", &handle<&App::SetLanguage>},
      {"SetTheme", &handle<&App::SetTheme>},
      {"SetDockIcon", &handle<&App::SetDockIcon>},
      {"SetTrayIcon", &handle<&App::SetTrayIcon>},
      {"JobImage", &handle<&App::JobImage>},
      {"SetKeepJobPictures", &handle<&App::SetKeepJobPictures>},
      {"CheckNetworkPrinter", &handle<&App::CheckNetworkPrinter>},
      {"FindNetworkPrinters", &handle<&App::FindNetworkPrinters>},
      {"AttachedPrinters", &handle<&App::AttachedPrinters>},
      {"SetupPrinter", &handle<&App::SetupPrinter>},
      {"PrintAgain", &handlePrintAgain},
      {"OpenSupport", &handle<&App::OpenSupport>},
      {"OpenWebsite", &handle<&App::OpenWebsite>},
      {"PaymentProviders", &handle<&App::PaymentProviders>},
      {"SavePaymentTerminal", &handle<&App::SavePaymentTerminal>},
      {"SetPaymentTerminalEnabled", &handle<&App::SetPaymentTerminalEnabled>},
      {"ClearPaymentTerminal", &handle<&App::ClearPaymentTerminal>},
      {"TestPaymentTerminal", &handle<&App::TestPaymentTerminal>},
      {"CheckForUpdates", &handle<&App::CheckForUpdates>},
      {"InstallUpdate", &handle<&App::InstallUpdate>},
      {"RestartAfterUpdate", &handle<&App::RestartAfterUpdate>},
      {"SetUpdateAutoCheck", &handle<&App::SetUpdateAutoCheck>},
      {"SetUpdateAutoInstall", &handle<&App::SetUpdateAutoInstall>},
      {"SetUpdateInstallHour", &handle<&App::SetUpdateInstallHour>},
      {"HideWindow", &handle<&App::HideWindow>},
      {"Quit", &handle<&App::Quit>},
  };
  return t;
}

}  // namespace

Result<std::string> App::Call(std::string_view name, std::string_view jsonArgs) {
  // Counted with the App's tasks, so that shutdown waits for it; once the
  // App is ending nothing new starts.
  Tasks::Counted running(tasks_);
  if (life_.Done()) return Fail(Error::New("the application is quitting"));
  auto entry = table().find(name);
  if (entry == table().end())
    return Fail(Error::WrapWith(ErrUnknownCommand(), "unknown command " + text::Quote(name)));
  Args args;
  // Blank text counts as no arguments, the same as "[]". Anything else must parse as an array, so
  // "{}" or a bare "5" is refused.
  if (!text::TrimSpace(jsonArgs).empty()) {
    auto parsed = json::Parse(jsonArgs);
    if (!parsed || parsed->kind != json::Kind::Array)
      return Fail(badArguments(name, "arguments must be a JSON array"));
    args = std::move(parsed->items);
  }
  // The command runs on the calling thread, and Call returns when the method does.
  return entry->second(name, *this, args);
}

}  // namespace vv::app
