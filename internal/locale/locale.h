#pragma once
// The interface language for a user who has not chosen one.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vv::locale {

// "ru", "en" or "ka": from ORVENA_AGENT_LANG, LC_ALL, LC_MESSAGES, LANG (the
// first that names a supported language), else the system's preferred
// language, else "en".
std::string Detect();

// The system's most preferred language when it is one we support, else "".
// macOS: `defaults read -g AppleLanguages`; elsewhere: the first entry of
// LANGUAGE.
std::string systemLang();

// Pieces of the above, kept apart for tests.
// "ru", "ka" or "en" when text begins with one of them (any letter case).
std::string supportedPrefix(std::string_view text);
// The first language in the output of `defaults read -g AppleLanguages`.
std::string langFromAppleLanguages(std::string_view output);
// The first entry of a colon-separated LANGUAGE value.
std::string langFromLanguageList(std::string_view value);
// Detect's decision given an environment lookup and the system's answer.
std::string detectFrom(const std::function<std::optional<std::string>(const char*)>& getenv,
                       const std::function<std::string()>& system);

}  // namespace vv::locale
