#pragma once
// Starting the installed release in place of this process. The program is
// replaced with exec: the process keeps its id, its terminal and its parent,
// so nothing around it mistakes the new program for a second launch. What
// the new program needs from the old one (the web page's port and session
// secret, whether the desktop window was shown) is handed over in an
// anonymous in-memory file that only the new program inherits, never on its
// command line.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vv::update {

// The environment variable naming the inherited descriptor.
inline constexpr const char* kHandoffVariable = "VV_HANDOFF_FD";

// This process's own arguments, argv[0] included.
std::vector<std::string> OwnArguments();

struct ExecPlan {
  std::string program;             // absolute path
  std::vector<std::string> argv;   // argv[0] included
  std::optional<std::string> handOver;  // for TakeHandedOver in the new program
  int handOverFd = -1;             // or a hand-over made already (MakeHandOverFile)
  std::vector<std::string> env;    // "NAME=value" set besides this process's own
  std::vector<int> keep;           // further descriptors the new program inherits
};

// An anonymous in-memory file holding content, for a new program to inherit.
Result<int> MakeHandOverFile(std::string_view content);

// The environment of a replacement program: this process's own without the
// variables of an earlier restart, with the hand-over's and the listening
// socket's, and extra.
std::vector<std::string> ReplacementEnvironment(int handOverFd, const std::vector<std::string>& extra);

// Checks that the program can be started, so that a restart fails before
// anything has been stopped.
Result<> CheckStartable(const std::string& program);

// Replaces this process. Returns only when exec failed.
Error ExecReplacement(const ExecPlan& plan);

// In the new program: what the old one handed over, read once from its
// start (the same file may be handed to another program after this one);
// the descriptor is closed and the variable removed.
std::optional<std::string> TakeHandedOver();

// A listening socket that a restart hands to the new program as it is (the
// web page's port is then never free for another program to take), named
// in this environment variable.
inline constexpr const char* kListenSocketVariable = "VV_LISTEN_FD";
void HandOverListenSocket(int fd);
// The socket HandOverListenSocket named, or -1.
int HandedOverListenSocket();
// In the new program: the socket handed over, or -1; the variable is removed.
int TakeListenSocket();

// In the new program, before it starts any child of its own: children of the
// program it replaced (a web engine's helper processes) are now its own;
// they are waited for on a thread of their own, so that they do not linger
// as zombies once they end. A fresh launch has none.
void ReapInheritedChildren();

}  // namespace vv::update
