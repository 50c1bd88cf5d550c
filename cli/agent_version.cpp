// The agent reports the program's release version from the very start.
#include "agent/identity.h"
#include "base/build_settings.h"

namespace vv::cli {
namespace {
const bool versionSet = (agent::SetVersion(build::kVersion), true);
}
}  // namespace vv::cli
