/*
 * Reduces locale strings from several sources to one of three language codes. Detect passes the
 * process environment and systemLang to detectFrom as callbacks, so the order of sources can run
 * on made-up input. Each source ends in supportedPrefix, where "" means "try the next one".
 */
#include "locale/locale.h"

#include <cstdlib>

#include "base/context.h"
#include "base/proc.h"
#include "base/text.h"

namespace vv::locale {

std::string supportedPrefix(std::string_view text) {
  std::string lower = text::ToLowerASCII(text);
  // The text is only compared at its start: "ru_RU.UTF-8" gives "ru", while "r" is too short and
  // gives "".
  for (const char* code : {"ru", "ka", "en"})
    if (lower.starts_with(code)) return code;
  return "";
}

std::string langFromAppleLanguages(std::string_view output) {
  // The output looks like: (\n    "ru-RU",\n    en\n)
  std::string lower = text::ToLowerASCII(output);
  // Blanking the punctuation lets a list without spaces split too: (EN,"ru") becomes the fields
  // "en" and "ru".
  for (char& c : lower)
    if (c == '"' || c == '(' || c == ')' || c == ',') c = ' ';
  auto fields = text::Fields(lower);
  return fields.empty() ? "" : supportedPrefix(fields.front());
}

std::string langFromLanguageList(std::string_view value) {
  return supportedPrefix(value.substr(0, value.find(':')));
}

std::string detectFrom(const std::function<std::optional<std::string>(const char*)>& getenv,
                       const std::function<std::string()>& system) {
  for (const char* name : {"ORVENA_AGENT_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = getenv(name);
    if (!value) continue;
    if (auto lang = supportedPrefix(*value); !lang.empty()) return lang;
  }
  // Asked last, since on macOS this starts a process.
  if (auto lang = system(); !lang.empty()) return lang;
  return "en";
}

std::string systemLang() {
#ifdef __APPLE__
  auto out = proc::Run(Context::Background(), proc::Command{.argv = {"defaults", "read", "-g", "AppleLanguages"}});
  if (!out.Ok()) return "";
  return langFromAppleLanguages(out.out);
#else
  const char* value = std::getenv("LANGUAGE");
  return value ? langFromLanguageList(value) : "";
#endif
}

std::string Detect() {
  auto env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  return detectFrom(env, systemLang);
}

}  // namespace vv::locale
