#pragma once
// What the App asks of the operating system about its own program.
#include <string>
#include <string_view>

namespace vv::app {

// The running program's absolute path with links resolved, as it was when
// the program started; the unresolved path when resolving fails; "" when the
// system cannot tell.
std::string executable();

// True for a program that must be moved before it may install anything:
// run from a disk image or external volume ("/Volumes/"), a translocated
// copy ("/AppTranslocation/"), or removable media ("/media/", "/run/media/").
bool needsMove(std::string_view path);

// The computer's host name; "" when it cannot be read.
std::string hostName();

// "darwin" on macOS, "linux" here; and the architecture word of the State.
const char* stateOS();
const char* stateArch();

}  // namespace vv::app
