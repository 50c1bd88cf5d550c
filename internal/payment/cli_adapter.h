#pragma once
// Runs a bank's console program once per payment, with an argument template
// filled from the request, and reads the outcome from its output and exit
// code. The program is started directly, never through a shell, so nothing
// in the request can change what runs.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "payment/adapter.h"

namespace vv::payment {

class CLIAdapter : public Adapter {
 public:
  CLIAdapter() = default;
  CLIAdapter(std::string path, std::string args, std::chrono::nanoseconds timeout = {})
      : Path(std::move(path)), Args(std::move(args)), Timeout(timeout) {}

  std::string Path;                     // the program
  std::string Args;                     // argument template; empty: "/operation=1 /amount={amount_cents}"
  std::chrono::nanoseconds Timeout{0};  // limit for one run; 0 or less: 120 s
  vv::Logger* Logger = nullptr;         // optional
  vv::Clock* Clock = &RealClock();      // measures the limit

  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;
};

// Checks that path names something that is not a folder.
vv::Result<> TestCLI(std::string_view path);

// The template split into arguments, then {amount_cents}, {amount},
// {currency}, {operation_id} and {action} filled in within each argument.
std::vector<std::string> expandCLIArgs(std::string_view tmpl, const Request& req);
// Splits at blanks and tabs outside double quotes; quotes are dropped.
std::vector<std::string> splitCLIArgs(std::string_view line);
// The output's verdict, else the exit code's: 0 approved, 1 declined.
std::string statusFromCLIOutput(std::string_view output, int exitCode);

}  // namespace vv::payment
