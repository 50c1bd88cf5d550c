#pragma once
// The texts of the tray menu and the application menu in the three
// interface languages.
#include <map>
#include <string>
#include <string_view>

#include "app/shell.h"

namespace vv::app {

using TextTable = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// language -> key -> text
const TextTable& menuTexts();

// The text for key in lang; the English text when lang or the key is
// missing there; "" when English lacks it too.
std::string translate(const TextTable& table, std::string_view lang, std::string_view key);

// Every menu label in lang, with status as the tray's status line.
MenuLabels menuLabels(std::string_view lang, std::string status);

inline constexpr const char* kAppName = "Vedadu Vevad";

}  // namespace vv::app
