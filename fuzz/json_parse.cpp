// The JSON reader on arbitrary bytes. Whatever parses must compact to a
// fixed point, survive indentation unchanged, and carry source spans that lie
// inside the input and nest inside their parent's span.
#include "base/json.h"
#include "check.h"

namespace {

using vv::json::Value;

void checkSpans(const Value& v, size_t begin, size_t end) {
  FUZZ_CHECK(begin <= v.begin && v.begin < v.end && v.end <= end);
  for (const Value& item : v.items) checkSpans(item, v.begin, v.end);
  for (const auto& [key, member] : v.members) checkSpans(member, v.begin, v.end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);
  auto v = vv::json::Parse(in);
  if (!v) {
    FUZZ_CHECK(!v.error().Message().empty());
    return 0;
  }
  checkSpans(*v, 0, in.size());
  // The root's own bytes are a complete JSON text on their own.
  auto root = vv::json::Compact(in.substr(v->begin, v->end - v->begin));
  FUZZ_CHECK(root.has_value());

  auto compact = vv::json::Compact(in);
  FUZZ_CHECK(compact.has_value() && *compact == *root);
  auto again = vv::json::Compact(*compact);
  FUZZ_CHECK(again.has_value() && *again == *compact);
  auto indented = vv::json::Compact(vv::json::Indent(*compact));
  FUZZ_CHECK(indented.has_value() && *indented == *compact);
  return 0;
}
