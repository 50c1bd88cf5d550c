#pragma once
// Shared by the fuzz targets: a property that does not hold aborts, which
// libFuzzer reports as a crash and saves the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

// For a check that names the property that does not hold (nullopt: all hold).
#define FUZZ_HOLDS(broken)                                                             \
  do {                                                                                 \
    if (auto b = (broken)) {                                                           \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, b->c_str()); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

inline std::string_view fuzzText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
