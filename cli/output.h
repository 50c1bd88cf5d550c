#pragma once
// What the commands write on standard output and standard error. The format
// is the program's own; its arguments may be text from outside (the server,
// a printer, a payment terminal, the network), so each is written with its
// control characters escaped (text::EscapeControls): no value can add a line
// to a listing or reach the terminal as an escape sequence.
#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace vv::cli {

namespace output_detail {
template <class T>
auto shown(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return text::EscapeControls(value);
  else
    return value;
}
template <class... Args>
void write(std::FILE* to, fmt::string_view format, const Args&... args) {
  const std::string line = fmt::format(fmt::runtime(format), shown(args)...);
  std::fwrite(line.data(), 1, line.size(), to);
}
}  // namespace output_detail

template <class... Args>
void Out(fmt::format_string<const Args&...> format, const Args&... args) {
  output_detail::write(stdout, format, args...);
}
template <class... Args>
void Err(fmt::format_string<const Args&...> format, const Args&... args) {
  output_detail::write(stderr, format, args...);
}

}  // namespace vv::cli
