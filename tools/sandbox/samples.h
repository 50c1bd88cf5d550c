#pragma once
// Print documents built into the sandbox, so that a demo or a test can queue
// a realistic job without writing one.
#include <optional>
#include <string>
#include <string_view>

namespace vv::sandbox {

// The compact JSON of the sample called name: "receipt", "kitchen", or
// "broken" (well-formed JSON that the agent must refuse: an unknown block
// type). Nothing for any other name.
std::optional<std::string> SampleDocument(std::string_view name);

}  // namespace vv::sandbox
