#include "config/keychain_tool.h"

#include <chrono>

#include "base/context.h"
#include "base/proc.h"
#include "base/text.h"

namespace vv::config::detail {
namespace {
// A keychain tool may wait for the user to unlock the store; it must not
// hang pairing or start-up for ever.
constexpr auto kToolTimeout = std::chrono::minutes(2);
}  // namespace

ToolRun runTool(std::vector<std::string> argv, std::optional<std::string> input, bool mergeStderr) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), kToolTimeout);
  auto out = proc::Run(ctx, proc::Command{.argv = std::move(argv), .stdinData = std::move(input),
                                          .mergeStderr = mergeStderr});
  cancel();
  if (!out.Ok()) return {false, out.Combined(), out.error->Message()};
  return {true, std::move(out.out), {}};
}

Error storeError(const ToolRun& run, const std::string& token) {
  // A tool may echo what it was given; the token must not reach an error text.
  std::string output(text::TrimSpace(run.out));
  for (size_t at; !token.empty() && (at = output.find(token)) != std::string::npos;)
    output.replace(at, token.size(), "[redacted]");
  return Error::New("keychain: " + run.error + " " + output);
}

}  // namespace vv::config::detail
