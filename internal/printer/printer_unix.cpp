#include "printer/printer_unix.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>

#include "base/net.h"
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

void addQueueNames(std::string_view listing, std::vector<std::string>& names) {
  if (text::TrimSpace(listing).empty()) return;
  size_t start = 0;
  while (start <= listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    // An indented line continues the entry above it (the reason a queue is
    // disabled or rejecting jobs, "\treason unknown"); it names no queue.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) continue;
    auto fields = text::Fields(line);
    if (fields.empty()) continue;
    std::string_view candidate = fields[0];
    if (fields[0] == "printer" && fields.size() >= 2) candidate = fields[1];
    candidate = text::TrimSpace(candidate);
    if (candidate.empty() || candidate.front() == '-') continue;
    if (std::find(names.begin(), names.end(), candidate) != names.end()) continue;
    names.emplace_back(candidate);
  }
}

std::vector<std::string> listSystem(const Context& ctx, std::chrono::nanoseconds limit) {
  // The three listings are independent, and each run mostly waits for the
  // scheduler: asking at once makes every window state that much quicker.
  // They are merged in their fixed order, so the result is the same.
  const char* options[] = {"-e", "-a", "-p"};
  std::array<std::future<proc::Output>, 3> runs;
  for (size_t i = 0; i < runs.size(); ++i)
    runs[i] = std::async(std::launch::async, [&ctx, limit, option = options[i]] {
      auto [runCtx, cancel] = WithTimeout(ctx, limit);
      auto run = proc::Run(runCtx, proc::Command{.argv = {"lpstat", option}});
      cancel();
      return run;
    });
  std::vector<std::string> names;
  for (auto& pending : runs) {
    auto run = pending.get();
    if (run.Ok()) addQueueNames(run.out, names);
  }
  return names;
}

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
