#pragma once
// Child processes without a shell: arguments are passed as they are, so no
// text from outside can change what runs. Output is captured while the child
// runs (no deadlock on large outputs), and a child whose Context ends is
// killed together with everything it started (its whole process group).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace vv::proc {

// The most kept of each output stream.
inline constexpr size_t kMaxOutput = size_t{1} << 20;

struct Command {
  // argv[0] is the program: a path when it contains a slash, otherwise it is
  // looked up on PATH (the PATH given in env when there is one, else ours).
  std::vector<std::string> argv;
  // Added to (or replacing in) the agent's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Working directory; empty keeps ours.
  std::string dir;
  // Written to the child's standard input, which is then closed. Without it
  // the child reads from /dev/null.
  std::optional<std::string> stdinData;
  // Send standard error into the standard output buffer, in the order the
  // child wrote them (for tools whose messages belong with their output).
  bool mergeStderr = false;
};

struct Output {
  std::string out;  // standard output (and standard error when merged)
  std::string err;  // standard error unless merged
  // The exit status 0..255; -1 when the child was ended by a signal or never
  // started.
  int exitCode = -1;
  // Nullopt when the child exited with status 0. Otherwise: the start failure
  // ("exec: \"x\": executable file not found in $PATH"), or an error with an
  // ExitError payload: "exit status N" or "signal: killed".
  std::optional<Error> error;
  // True when a stream passed kMaxOutput: the rest of it was read and dropped.
  bool cut = false;

  bool Ok() const { return !error.has_value(); }
  // standard output, then standard error, as one text
  std::string Combined() const { return out + err; }
};

// Payload of errors for a child that ran and ended unsuccessfully.
struct ExitError {
  int exitCode;  // -1 when signalled
  int signal;    // 0 when it exited on its own
};

// Runs the command to its end. When ctx ends first the child's process group
// gets SIGKILL; the result then says "signal: killed" and keeps what the
// child had written. The child is always reaped. Run returns once the child
// has exited and its output is read (at most a moment later): a background
// process it left holding the pipes is not waited for.
Output Run(const Context& ctx, const Command& cmd);

// Resolves a program name as Run does. pathEnv is the PATH to search.
Result<std::string> LookPath(const std::string& name, const std::string& pathEnv);

// True when e says the child ran and ended unsuccessfully (as opposed to not
// starting at all).
inline bool IsExitError(const Error& e) { return e.As<ExitError>() != nullptr; }

}  // namespace vv::proc
