// What a network printer says back, on arbitrary bytes: the first three
// bytes are its answers to the status requests (DLE EOT 1, 2, 4), the rest
// its answer to a model request (GS I). The condition is one of the known
// ones and has its word; a model text is at most the longest believed,
// printable ASCII, and came from a frame that ended.
#include <string>
#include <vector>

#include "check.h"
#include "printer/identity.h"
#include "printer/status.h"

using namespace vv::printer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzzText(data, size);

  std::vector<StatusAnswer> answers;
  for (size_t i = 0; i < kStatusRequests.size() && i < in.size(); ++i)
    answers.push_back(DecodeStatus(kStatusRequests[i], static_cast<uint8_t>(in[i])));
  Condition c = Summarize(answers);
  FUZZ_CHECK(c >= Condition::Unknown && c <= Condition::Error);
  FUZZ_CHECK(ConditionFromWord(ConditionWord(c)) == c);

  std::string_view info = in.substr(std::min(in.size(), kStatusRequests.size()));
  InfoAnswerReader reader;
  size_t taken = 0;
  for (char b : info) {
    if (!reader.Wants()) break;
    reader.Take(b);
    ++taken;
  }
  FUZZ_CHECK(taken <= 4 * kMaxInfoText);
  if (auto text = reader.Text()) {
    FUZZ_CHECK(!reader.Wants());
    FUZZ_CHECK(text->size() <= kMaxInfoText);
    for (char t : *text) FUZZ_CHECK(t >= 0x20 && t < 0x7F);
    FUZZ_CHECK(info.substr(0, taken).find('\x5F') != std::string_view::npos);
    FUZZ_CHECK(info[taken - 1] == '\0');
  }
  return 0;
}
