/*
 * Builds and reads the JSON lines of the window's socket. The writers go through Line, which names
 * the kind in "do"; the readers take an object from Parse and fall back to empty or default values
 * instead of failing. Both directions share the two tables, so a word is written and understood
 * alike.
 */
#include "window_messages.h"

#include <array>
#include <utility>

namespace vv::desktop::message {
namespace {

using Field = std::pair<const char*, std::string app::MenuLabels::*>;
// A label crosses the socket only if it has a row here. The count must match: a row too few would
// leave a null key, which Labels cannot turn into a string.
constexpr std::array<Field, 21> kLabelFields{{
    {"status", &app::MenuLabels::status},
    {"open", &app::MenuLabels::open},
    {"settings", &app::MenuLabels::settings},
    {"about", &app::MenuLabels::about},
    {"quit", &app::MenuLabels::quit},
    {"about_app", &app::MenuLabels::about_app},
    {"hide_app", &app::MenuLabels::hide_app},
    {"hide_others", &app::MenuLabels::hide_others},
    {"show_all", &app::MenuLabels::show_all},
    {"quit_app", &app::MenuLabels::quit_app},
    {"menu_edit", &app::MenuLabels::menu_edit},
    {"undo", &app::MenuLabels::undo},
    {"redo", &app::MenuLabels::redo},
    {"cut", &app::MenuLabels::cut},
    {"copy", &app::MenuLabels::copy},
    {"paste", &app::MenuLabels::paste},
    {"select_all", &app::MenuLabels::select_all},
    {"menu_window", &app::MenuLabels::menu_window},
    {"minimize", &app::MenuLabels::minimize},
    {"zoom", &app::MenuLabels::zoom},
    {"bring_all_front", &app::MenuLabels::bring_all_front},
}};

constexpr std::array<std::pair<const char*, app::Appearance>, 3> kAppearances{{
    {"system", app::Appearance::System},
    {"light", app::Appearance::Light},
    {"dark", app::Appearance::Dark},
}};

}  // namespace

std::string Line(std::string_view kind, std::string_view key, const json::Value& value) {
  std::vector<std::pair<std::string, json::Value>> members{{"do", json::Value::String(std::string(kind))}};
  if (!key.empty()) members.emplace_back(std::string(key), value);
  std::string out;
  json::WriteValue(out, json::Value::Object(std::move(members)));
  // The receiving channel waits for this newline before it reads. Line("hide") gives one member,
  // "do" with "hide", and then the newline.
  return out + "\n";
}

std::string Labels(const app::MenuLabels& labels) {
  std::vector<std::pair<std::string, json::Value>> members;
  for (const auto& [key, member] : kLabelFields) members.emplace_back(key, json::Value::String(labels.*member));
  return Line("labels", "labels", json::Value::Object(std::move(members)));
}

std::string Appearance(app::Appearance appearance) {
  for (const auto& [word, value] : kAppearances)
    if (value == appearance) return Line("appearance", "appearance", json::Value::String(word));
  // Reached only by a value that has no row in the table.
  return Line("appearance", "appearance", json::Value::String("system"));
}

std::optional<json::Value> Parse(std::string_view line) {
  auto v = json::Parse(line);
  // A bare number or an array is valid JSON but no message, so it is dropped like a broken line.
  if (!v || v->kind != json::Kind::Object) return std::nullopt;
  return std::move(*v);
}

// The view points into message and must not outlive it. A missing or non-string "do" gives an
// empty kind.
std::string_view Kind(const json::Value& message) {
  const json::Value* kind = message.Find("do");
  return kind && kind->kind == json::Kind::String ? std::string_view(kind->text) : std::string_view();
}

std::string Text(const json::Value& message, std::string_view key) {
  const json::Value* v = message.Find(key);
  return v && v->kind == json::Kind::String ? v->text : std::string();
}

app::MenuLabels LabelsOf(const json::Value& message) {
  app::MenuLabels labels;
  if (const json::Value* all = message.Find("labels"))
    for (const auto& [key, member] : kLabelFields) labels.*member = Text(*all, key);
  // A label missing from the message comes out empty, so each message stands for the whole set.
  return labels;
}

app::Appearance AppearanceOf(const json::Value& message) {
  const std::string word = Text(message, "appearance");
  for (const auto& [name, value] : kAppearances)
    if (word == name) return value;
  // An unknown or missing word means following the system.
  return app::Appearance::System;
}

}  // namespace vv::desktop::message
