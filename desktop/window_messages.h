#pragma once
// What the agent process and the window process say to each other over the
// window's private socket: one JSON object a line, its kind in "do".
//
// To the window:   page {url}, show, hide, labels {labels}, appearance {appearance}
// To the agent:    hide, about, quit, visible {visible}, log {line}
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "base/json.h"

namespace vv::desktop::message {

// The window program finds its end of the socket as this descriptor.
inline constexpr int kChannelFd = 3;

// A line of the given kind, with one more member when key is not empty.
std::string Line(std::string_view kind, std::string_view key = {}, const json::Value& value = {});
std::string Labels(const app::MenuLabels& labels);
std::string Appearance(app::Appearance appearance);

// The message on one line (without its newline); nullopt when it is none.
std::optional<json::Value> Parse(std::string_view line);
std::string_view Kind(const json::Value& message);
// A string member; empty when missing.
std::string Text(const json::Value& message, std::string_view key);
app::MenuLabels LabelsOf(const json::Value& message);
app::Appearance AppearanceOf(const json::Value& message);

}  // namespace vv::desktop::message
