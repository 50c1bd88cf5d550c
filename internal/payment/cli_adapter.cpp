#include "payment/cli_adapter.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/proc.h"
#include "base/text.h"
#include "payment/reply_parse.h"

namespace vv::payment {

namespace {

constexpr auto kDefaultTimeout = std::chrono::seconds(120);
constexpr std::string_view kDefaultTemplate = "/operation=1 /amount={amount_cents}";

// "12.50", "0.05"; a negative amount keeps its sign in front ("-0.05").
std::string majorUnits(int64_t cents) {
  uint64_t abs = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  return fmt::format("{}{}.{:02d}", cents < 0 ? "-" : "", abs / 100, abs % 100);
}

vv::Result<struct stat> lookUp(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Fail(fs::SysError("stat", path, errno));
  return st;
}

}  // namespace

std::vector<std::string> splitCLIArgs(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (!current.empty()) args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

std::vector<std::string> expandCLIArgs(std::string_view tmpl, const Request& req) {
  std::string_view t = text::TrimSpace(tmpl);
  if (t.empty()) t = kDefaultTemplate;
  const std::array<std::pair<std::string_view, std::string>, 5> values{{
      {"{amount_cents}", std::to_string(req.AmountCents)},
      {"{amount}", majorUnits(req.AmountCents)},
      {"{currency}", req.Currency},
      {"{operation_id}", req.OperationID},
      {"{action}", "sale"},
  }};
  // The template is split before it is filled: a value from the server is
  // always (part of) exactly one argument, whatever blanks or quotes it holds.
  std::vector<std::string> args;
  for (const std::string& arg : splitCLIArgs(t)) {
    // One pass from left to right: a filled-in value is never searched again.
    std::string filled;
    for (size_t i = 0; i < arg.size();) {
      bool replaced = false;
      for (const auto& [key, value] : values) {
        if (std::string_view(arg).substr(i).starts_with(key)) {
          filled += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) filled += arg[i++];
    }
    // As before, a placeholder standing alone whose value is empty gives no argument.
    if (!filled.empty()) args.push_back(std::move(filled));
  }
  return args;
}

std::string statusFromCLIOutput(std::string_view output, int exitCode) {
  if (std::string s = StatusFromCLIOutput(output); !s.empty()) return s;
  if (exitCode == 0) return std::string(kApproved);
  if (exitCode == 1) return std::string(kDeclined);
  return std::string(kUnknown);
}

Reply CLIAdapter::Pay(const Context& ctx, const Request& req) {
  std::string path(text::TrimSpace(Path));
  if (path.empty()) return unknownReply("NO_CLI", "CLI path not set", ErrAdapterNotConfigured());
  if (auto st = lookUp(path); !st) return unknownReply("NO_CLI", st.error().Message(), st.error());

  auto limit = Timeout > std::chrono::nanoseconds::zero() ? Timeout : std::chrono::nanoseconds(kDefaultTimeout);
  auto [runCtx, cancel] = WithCancel(ctx);
  // The limit is waited for on the adapter's clock beside the run, and ends
  // the run when it passes first.
  std::atomic<bool> limitPassed = false;
  std::jthread limitWatch([&, endRun = cancel] {
    if (!Clock->Sleep(runCtx, limit)) {
      limitPassed = true;
      endRun();
    }
  });
  proc::Command cmd;
  // The file just looked up is the one that runs, never a namesake on PATH.
  cmd.argv.push_back(path.find('/') == std::string::npos ? "./" + path : path);
  for (auto& a : expandCLIArgs(Args, req)) cmd.argv.push_back(std::move(a));
  proc::Output out = proc::Run(runCtx, cmd);
  cancel();
  limitWatch.join();
  if (out.cut && Logger)
    Logger->Logf("payment {} cli: output cut at {} bytes per stream", req.OperationID, proc::kMaxOutput);

  std::string output(text::TrimSpace(out.out + "\n" + out.err));
  // Only a program that the limit actually ended counts as timed out: one
  // that finished on its own just before the limit has a real outcome.
  bool killedByLimit = limitPassed && out.error && out.exitCode == -1;
  if (killedByLimit) {
    Reply r = unknownReply("TIMEOUT", "CLI timeout", Error::New("cli timeout"));
    r.result.SlipText = output;
    return r;
  }
  if (out.error && !proc::IsExitError(*out.error)) {
    Reply r = unknownReply("CLI_ERROR", out.error->Message(), out.error);
    r.result.SlipText = output;
    return r;
  }
  int exitCode = out.error ? out.exitCode : 0;  // -1 when a signal ended it
  Result r;
  r.Status = statusFromCLIOutput(output, exitCode);
  r.ProviderTransactionID = findRRN(output);
  r.ProviderReference = "cli";
  r.TerminalReference = std::to_string(exitCode);
  r.ResultCode = r.TerminalReference;
  r.ResultMessage = "cli " + r.Status;
  r.SlipText = output;
  return {r, std::nullopt};
}

Reply CLIAdapter::GetStatus(const Context&, const Request&) {
  return unknownReply("NO_STATUS", "CLI has no GetStatus — result was final", std::nullopt);
}

vv::Result<> TestCLI(std::string_view rawPath) {
  std::string path(text::TrimSpace(rawPath));
  if (path.empty()) return Fail("CLI path required");
  auto st = lookUp(path);
  if (!st) return Fail(st.error());
  if (S_ISDIR(st->st_mode)) return Fail("path is a directory");
  return {};
}

}  // namespace vv::payment
