/*
 * Checks the choice of language at three levels: detectFrom with a fake environment, the two list
 * parsers with literal text, and Detect with the real process variables. The tables hold input and
 * expected code side by side. The last test changes the process environment and puts it back, and
 * is built only where systemLang reads LANGUAGE.
 */
#include "locale/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

namespace vv::locale {
namespace {

TEST(Detect, EnvironmentOrderThenSystemThenEnglish) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string system;
    std::string want;
  };
  const Case cases[] = {
      {{{"ORVENA_AGENT_LANG", "KA"}, {"LANG", "ru_RU.UTF-8"}}, "", "ka"},
      {{{"LANG", "de_DE.UTF-8"}}, "ru", "ru"},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "ka_GE.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "", "ka"},
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, "ka", "en"},
      {{{"ORVENA_AGENT_LANG", "r"}, {"LANG", "RU"}}, "", "ru"},
      {{{"ORVENA_AGENT_LANG", ""}, {"LC_ALL", "POSIX"}}, "", "en"},
      {{{"LANG", "fr_FR.UTF-8"}}, "", "en"},
      {{}, "ka", "ka"},
      {{}, "", "en"},
  };
  for (const auto& c : cases) {
    // Absent gives nullopt and present but empty gives "", so the row with an empty first variable
    // covers a value that is set yet names no language.
    auto getenv = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(detectFrom(getenv, [&] { return c.system; }), c.want) << ::testing::PrintToString(c.env);
  }
}

TEST(SystemLang, FirstAppleLanguageOnly) {
  struct Case {
    std::string output, want;
  };
  const Case cases[] = {
      {"(\n    \"ru-RU\",\n    en\n)\n", "ru"},
      {"(\n    \"ka-GE\"\n)", "ka"},
      {"(\n    \"en-US\",\n    ru\n)", "en"},
      {"(\n    \"de-DE\",\n    \"ka-GE\"\n)", ""},
      {"(EN,\"ru\")", "en"},
      {"()", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(langFromAppleLanguages(c.output), c.want) << c.output;
}

TEST(SystemLang, FirstLanguageListEntryOnly) {
  struct Case {
    std::string value, want;
  };
  const Case cases[] = {
      {"ru_RU:en", "ru"}, {"ka", "ka"}, {"de:ka", ""}, {"EN_us", "en"}, {":ru", ""}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(langFromLanguageList(c.value), c.want) << c.value;
}

#ifndef __APPLE__
TEST(Detect, ReadsTheRealEnvironment) {
  // All five are saved and cleared first, or the settings of the machine running the test would
  // decide the result.
  const char* names[] = {"ORVENA_AGENT_LANG", "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = ::getenv(n);
    saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
    ::unsetenv(n);
  }
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LANGUAGE", "ru:de", 1);
  // These checks are EXPECT, not ASSERT, so a failure still reaches the loop that restores the
  // variables.
  EXPECT_EQ(systemLang(), "ru");
  // LANG holds "de_DE.UTF-8", which is not supported, so the answer comes from the first entry of
  // "ru:de".
  EXPECT_EQ(Detect(), "ru");
  ::setenv("LC_MESSAGES", "ka_GE.UTF-8", 1);
  // LC_MESSAGES is looked at before the system's answer, so "ka" wins although LANGUAGE still says
  // "ru".
  EXPECT_EQ(Detect(), "ka");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  EXPECT_EQ(Detect(), "en");
  for (auto& [n, v] : saved) {
    if (v) ::setenv(n.c_str(), v->c_str(), 1);
    else ::unsetenv(n.c_str());
  }
}
#endif

}  // namespace
}  // namespace vv::locale
