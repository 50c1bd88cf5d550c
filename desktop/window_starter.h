#pragma once
// How the agent process gets a window: something that starts one on the
// window's end of a fresh socket, and makes sure the windows it started are
// gone when asked. The program starts the window program; tests may build
// the window in their own process instead.
#include <chrono>

#include "base/error.h"

namespace vv::desktop {

class WindowStarter {
 public:
  virtual ~WindowStarter() = default;
  // Starts a window that takes its orders over windowEnd, which this call
  // takes over.
  virtual Result<> Start(int windowEnd) = 0;
  // Waits up to grace for every window whose socket was closed to end, then
  // ends the rest outright. GUI thread only.
  virtual void EndAll(std::chrono::milliseconds grace) = 0;
};

}  // namespace vv::desktop
