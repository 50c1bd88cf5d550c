#include "printer/identity.h"

#include "base/net.h"
#include "base/text.h"
#include "printer/printer.h"
#include "printer/status_query.h"

namespace vv::printer {
namespace {

using namespace std::chrono_literals;

constexpr char kGS = 0x1D, kInfoStart = 0x5F, kInfoEnd = 0x00;

// Reads one framed answer; nullopt when it does not come complete in time.
std::optional<std::string> readInfo(net::Conn& conn, std::chrono::milliseconds limit) {
  conn.SetTimeout(limit);
  InfoAnswerReader reader;
  while (reader.Wants()) {
    auto chunk = conn.Read(1);
    if (!chunk) return std::nullopt;
    reader.Take((*chunk)[0]);
  }
  return reader.Text();
}

Result<std::optional<std::string>> askInfo(net::Conn& conn, const std::string& addr, uint8_t n,
                                           std::chrono::milliseconds limit) {
  if (auto w = conn.WriteAll(InfoRequest(n)); !w) return Fail(Error::Wrap(w.error(), "write " + addr));
  auto text = readInfo(conn, limit);
  if (text) *text = std::string(text::TrimSpace(*text));
  return text;
}

}  // namespace

// Bytes before the start mark (automatic status a printer may send unasked)
// are skipped, the text ends at NUL; an answer that has not ended within
// four times the longest text is not one.
void InfoAnswerReader::Take(char c) {
  if (done_) return;
  ++seen_;
  if (!started_) {
    started_ = c == kInfoStart;
  } else if (c == kInfoEnd) {
    done_ = complete_ = true;
    return;
  } else if (c >= 0x20 && c < 0x7F && text_.size() < kMaxInfoText) {
    // Printable ASCII only: the text reaches a terminal and the window.
    text_ += c;
  }
  if (seen_ >= 4 * kMaxInfoText) done_ = true;
}

std::optional<std::string> InfoAnswerReader::Text() const {
  if (!complete_) return std::nullopt;
  return text_;
}

std::string InfoRequest(uint8_t n) { return std::string{kGS, 'I', char(n)}; }

std::string InfoAnswer(std::string_view text) {
  std::string out(1, kInfoStart);
  out += text;
  out += kInfoEnd;
  return out;
}

std::string ModelName(std::string_view maker, std::string_view model) {
  if (model.empty()) return std::string(maker);
  // The prefix comparison ignores ASCII case: "Epson" with "EPSON TM-T88V" gives "EPSON TM-T88V",
  // not the maker twice.
  if (maker.empty() || (model.size() >= maker.size() && text::EqualFoldASCII(model.substr(0, maker.size()), maker))) return std::string(model);
  return std::string(maker) + " " + std::string(model);
}

std::string_view ConditionText(Condition c) {
  switch (c) {
    case Condition::OK: return "ready";
    case Condition::NearEnd: return "paper low";
    case Condition::PaperEnd: return "out of paper";
    case Condition::CoverOpen: return "cover open";
    case Condition::Error: return "error";
    case Condition::Unknown: break;
  }
  // Outside the switch, so that a value that is no enumerator also gets a text.
  return "status unknown";
}

std::string Describe(const PrinterIdentity& id) {
  std::string name = ModelName(id.maker, id.model);
  if (name.empty()) name = "model unknown";
  if (!id.condition) return name;
  return name + " · " + std::string(ConditionText(*id.condition));
}

Result<PrinterIdentity> AskIdentity(const Context& ctx, const std::string& addr, AnswerLimits limits) {
  auto conn = net::Dial(ctx, addr, kConnectLimit);
  if (!conn) return Fail(Error::Wrap(conn.error(), "connect " + addr));
  PrinterIdentity id;
  auto status = AskStatus(*conn, addr, limits.status);
  if (!status) return Fail(status.error());
  id.condition = *status;
  if (id.condition) {
    auto maker = askInfo(*conn, addr, kMakerRequest, limits.info);
    if (!maker) return Fail(maker.error());
    // A printer that does not know the requests is not asked the second.
    if (*maker) {
      // The outer * opens the Result, the inner one the optional. A complete but empty answer
      // still counts as one, so the model is asked then too.
      id.maker = **maker;
      auto model = askInfo(*conn, addr, kModelRequest, limits.info);
      if (!model) return Fail(model.error());
      id.model = model->value_or("");
    }
  }
  conn->Close();
  return id;
}

Result<PrinterIdentity> CheckNetworkPrinter(const Context& ctx, const std::string& addr, HealthStore& health,
                                            AnswerLimits limits) {
  auto id = AskIdentity(ctx, addr, limits);
  const std::string name = std::string(kTCPPrefix) + addr;
  if (!id) {
    health.RecordCheck(name, std::nullopt, "", "", /*unreachable=*/true);
    return id;
  }
  health.RecordCheck(name, id->condition, id->maker, id->model);
  return id;
}

}  // namespace vv::printer
