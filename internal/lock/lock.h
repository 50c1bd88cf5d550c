#pragma once
// Only one copy of the agent loop per computer: an advisory whole-file lock
// on "agent.lock" in the application directory. The system drops the lock
// when the holding process ends for any reason, so a stale file never blocks.
#include <functional>
#include <string>

#include "base/error.h"

namespace vv::lock {

// "agent is already running"
const Error& ErrAlreadyRunning();

// Takes the lock without waiting. The returned function releases it (calling
// it more than once is harmless). Open errors come back unchanged;
// ErrAlreadyRunning when another holder has it.
Result<std::function<void()>> Acquire(const std::string& dir);

}  // namespace vv::lock
