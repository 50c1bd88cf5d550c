/*
 * Carries out a card payment over a single TCP connection: connect, send one PAY line, read one
 * reply line and turn it into a Result. A failure at any of these steps gives status unknown with
 * a code naming the step, as a payment that may have reached the terminal can't be called
 * declined. USB and serial transports stop after a check that the device is there. The adapter
 * keeps nothing between calls, so a status query has no answer to give.
 */
#include "payment/lan_ecr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/fs.h"
#include "base/net.h"
#include "base/text.h"
#include "payment/reply_parse.h"

namespace vv::payment {

namespace {

constexpr std::string_view kDefaultPort = "10009";
constexpr auto kPayConnectLimit = std::chrono::seconds(5);
constexpr auto kTestConnectLimit = std::chrono::seconds(3);
constexpr auto kExchangeLimit = std::chrono::seconds(45);
// A reply is one short line; a terminal (or anything else listening there)
// that sends more without a line feed is not answering the protocol.
constexpr size_t kMaxReplyLine = 4096;

std::string cleanTransport(std::string_view transport) { return text::ToLowerASCII(text::TrimSpace(transport)); }

bool isPortTransport(const std::string& t) { return t == "usb" || t == "serial" || t == "com"; }
bool isNetworkTransport(const std::string& t) { return t.empty() || t == "lan" || t == "tcp" || t == "network"; }

// Any colon counts as the start of a port, so "pos1" becomes "pos1:10009" while "pos1:7000" is
// left alone.
std::string withDefaultPort(std::string_view address) {
  std::string a(text::TrimSpace(address));
  if (a.find(':') == std::string::npos) a += ":" + std::string(kDefaultPort);
  return a;
}

vv::Result<> portExists(const std::string& address) {
  struct stat st{};
  if (::stat(address.c_str(), &st) == 0) return {};
  // The error is built right after stat, before later calls can change errno.
  Error err = fs::SysError("stat", address, errno);
  // A Windows port name such as COM3 is not a file here.
  std::string upper = address;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (upper.starts_with("COM")) return {};
  return Fail(err);
}

}  // namespace

// Unlike Pay, this rejects a transport it doesn't know. For network ones it connects and closes
// without sending, so no payment can start.
vv::Result<> TestConnection(std::string_view transport, std::string_view rawAddress) {
  std::string address(text::TrimSpace(rawAddress));
  if (address.empty()) return Fail("address required");
  std::string t = cleanTransport(transport);
  if (isNetworkTransport(t)) {
    auto conn = net::Dial(Context::Background(), withDefaultPort(address), kTestConnectLimit);
    if (!conn) return Fail(conn.error());
    conn->Close();
    return {};
  }
  if (isPortTransport(t)) return portExists(address);
  return Fail("unknown transport " + text::Quote(t));
}

Reply LanECRAdapter::Pay(const Context& ctx, const Request& req) {
  if (text::TrimSpace(Address).empty()) return unknownReply("NO_ADDR", "device address not set", ErrAdapterNotConfigured());
  if (isPortTransport(cleanTransport(Transport))) {
    if (auto r = TestConnection(Transport, Address); !r) return unknownReply("UNREACHABLE", r.error().Message(), r.error());
    return unknownReply("PROTOCOL_PENDING", "USB/COM ECR frame not wired yet — use LAN or file_exchange/cli",
                        Error::New("usb ecr protocol pending"));
  }

  auto conn = net::Dial(ctx, withDefaultPort(Address), kPayConnectLimit);
  if (!conn) return unknownReply("UNREACHABLE", conn.error().Message(), conn.error());
  // Once connected, the exchange is bounded by one deadline only.
  auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;
  // The nearer deadline wins: a caller with 20 s left gets 20 s, not 45.
  if (auto d = ctx.Deadline(); d && *d < deadline) deadline = *d;
  conn->SetDeadline(deadline);

  if (auto w = conn->WriteAll("PAY " + std::to_string(req.AmountCents) + "\n"); !w)
    return unknownReply("SEND_FAIL", w.error().Message(), w.error());
  // The line must end in a line feed within the limit; a reply cut off before that is an error,
  // even if it reads like an approval.
  auto line = conn->ReadLine(kMaxReplyLine);
  if (!line) return unknownReply("RECV_FAIL", line.error().Message(), line.error());
  conn->Close();

  std::string reply(text::TrimSpace(*line));
  Result r = ParseTerminalReply(reply, "lan_ecr");
  // The raw reply goes into the error too, so the caller can see what the terminal said.
  if (r.Status == kUnknown) return {r, ErrUnexpectedReply(reply)};
  return {r, std::nullopt};
}

Reply LanECRAdapter::GetStatus(const Context&, const Request&) {
  return unknownReply("NO_STATUS", "LAN ECR has no async status — see last Pay", std::nullopt);
}

}  // namespace vv::payment
