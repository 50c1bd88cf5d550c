#include "printer/printer_unix.h"

#include <chrono>

#include "base/proc.h"
#include "base/text.h"

namespace vv::printer {

namespace {

// "60s", or "250ms" for limits that are not whole seconds.
std::string durationText(std::chrono::nanoseconds d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

}  // namespace

Result<> printSystem(const Context& ctx, const std::string& queue, std::string_view data,
                     std::chrono::nanoseconds limit) {
  // "-o raw" makes the printing system pass the bytes through unfiltered.
  auto [lpCtx, cancel] = WithTimeout(ctx, limit);
  auto run = proc::Run(lpCtx, proc::Command{.argv = {"lp", "-s", "-d", queue, "-o", "raw"},
                                            .stdinData = std::string(data),
                                            .mergeStderr = true});
  bool timedOut = !ctx.Done() && lpCtx.Done();
  cancel();
  if (!run.Ok() && timedOut) return Fail("lp: timed out after " + durationText(limit));
  if (!run.Ok())
    return Fail(Error::WrapWith(*run.error,
                                "lp: " + run.error->Message() + ": " + std::string(text::TrimSpace(run.out))));
  return {};
}

}  // namespace vv::printer
