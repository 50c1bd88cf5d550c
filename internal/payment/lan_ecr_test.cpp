/*
 * Runs the network terminal adapter against a fake terminal on loopback, which takes one
 * connection, keeps the request line and then replies, stays silent or hangs up as the test asks.
 * The tests check how each reply or failure becomes a status, code and error. Others cover
 * addresses that are blank, closed or without a port, USB and serial ports, and the connection
 * check, which judges some inputs differently from a payment.
 */
#include "payment/lan_ecr.h"

#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/net.h"
#include "payment/test_support.h"

namespace vv::payment {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::writeFile;

const Request kReq{"op-1", "att-1", 1250, "GEL", "lan_ecr"};

// A LAN terminal on loopback: accepts one connection, records the request
// line and then does whatever the test asks.
class FakeTerminal {
 public:
  // Port 0 lets the system pick a free port, which addr() then reports. A failed listen starts no
  // thread and is kept for ok(), so a test must check that before it uses the terminal.
  explicit FakeTerminal(std::function<void(net::Conn&)> behave, std::string address = "127.0.0.1:0") {
    auto l = net::Listener::Listen(address);
    if (!l) {
      error_ = l.error().Message();
      return;
    }
    listener_ = std::move(*l);
    // The thread works on this object's members, so the object has to stay in place until the
    // thread is joined.
    thread_ = std::jthread([this, behave = std::move(behave)] {
      auto conn = listener_.Accept(stop_);
      if (!conn) return;
      conn->SetTimeout(10s);
      if (auto line = conn->ReadLine(1024)) request_ = *line;
      behave(*conn);
    });
  }
  // The cancel must come before the join: if no client ever connected, the thread is still waiting
  // in Accept, and only stop_ ends that wait.
  ~FakeTerminal() {
    cancel_();
    thread_ = {};
  }
  bool ok() const { return error_.empty(); }
  std::string addr() const { return listener_.Addr(); }
  // Joining first makes the read of request_ free of a race. Call it only after a client has
  // connected, since nothing here cancels a pending Accept.
  std::string request() {
    thread_ = {};  // joins
    return request_;
  }

 private:
  std::string error_;
  net::Listener listener_;
  // Declared ahead of stop_ and cancel_, which are initialised from it; members are set up in
  // order of declaration.
  std::pair<Context, CancelFunc> ctx_ = WithCancel(Context::Background());
  Context stop_ = ctx_.first;
  CancelFunc cancel_ = ctx_.second;
  std::string request_;
  std::jthread thread_;
};

// The outcome of the write is dropped because the adapter may hang up before it has read
// everything, as with an oversize line.
auto answer(std::string text) {
  return [text](net::Conn& c) { (void)c.WriteAll(text); };
}

TEST(LanECRAdapterTest, ReplyKinds) {
  struct Case {
    std::string reply;
    Result want;
    std::string error;
  };
  // A cancel by the customer counts as declined, but with its own code instead of "1". An
  // unrecognised line stays unknown and leaves the provider reference empty. For a blank line the
  // result says "empty reply", while the error text ends after its colon.
  const Case cases[] = {
      {"APPROVED RRN=001122334455\r\n",
       {"approved", "001122334455", "lan_ecr", "", "0", "APPROVED RRN=001122334455", ""}, ""},
      {"DECLINED 51\n", {"declined", "", "lan_ecr", "", "1", "DECLINED 51", ""}, ""},
      {"USER CANCEL\n", {"declined", "", "lan_ecr", "", "CANCELLED", "USER CANCEL", ""}, ""},
      {"READY\n", {"unknown", "", "", "", "BAD_REPLY", "unexpected LAN reply: READY", ""}, "unexpected lan reply: READY"},
      {"\n", {"unknown", "", "", "", "BAD_REPLY", "unexpected LAN reply: empty reply", ""}, "unexpected lan reply: "},
  };
  for (const auto& c : cases) {
    FakeTerminal term(answer(c.reply));
    ASSERT_TRUE(term.ok());
    Reply r = LanECRAdapter("lan", term.addr()).Pay(Context::Background(), kReq);
    EXPECT_EQ(r.result, c.want) << c.reply;
    EXPECT_EQ(r.error ? r.error->Message() : "", c.error) << c.reply;
    EXPECT_EQ(term.request(), "PAY 1250\n");
  }
}

TEST(LanECRAdapterTest, ReceiveFailures) {
  struct Case {
    std::string name;
    std::function<void(net::Conn&)> behave;
    std::string errorPart;
    // The caller's deadline, when nearer than 45 s, bounds the exchange:
    // short for the silent terminal, ample where the terminal does answer.
    std::chrono::milliseconds deadline = 20s;
  };
  // An approval without its line feed is not believed, since the line may have been cut short. In
  // the silent case the 500 ms deadline passes well before the terminal closes at 1500 ms; a
  // deadline beyond that would meet the end of the connection instead of a timeout.
  const Case cases[] = {
      {"no final line feed", answer("APPROVED RRN=1"), "EOF"},
      {"closes at once", [](net::Conn&) {}, "EOF"},
      {"oversize line", answer(std::string(5000, 'A')), "line too long"},
      {"silence", [](net::Conn&) { std::this_thread::sleep_for(1500ms); }, "i/o timeout", 500ms},
  };
  for (const auto& c : cases) {
    FakeTerminal term(c.behave);
    ASSERT_TRUE(term.ok());
    auto [ctx, cancel] = WithTimeout(Context::Background(), c.deadline);
    Reply r = LanECRAdapter("tcp", term.addr()).Pay(ctx, kReq);
    cancel();
    // By now the terminal has been sent the request, so a lost reply says nothing about the charge
    // and must not read as declined.
    EXPECT_EQ(r.result.Status, "unknown") << c.name;
    EXPECT_EQ(r.result.ResultCode, "RECV_FAIL") << c.name;
    ASSERT_TRUE(r.error.has_value()) << c.name;
    EXPECT_THAT(r.error->Message(), ::testing::HasSubstr(c.errorPart)) << c.name;
    EXPECT_EQ(r.result.ResultMessage, r.error->Message()) << c.name;
  }
}

TEST(LanECRAdapterTest, UnknownTransportTakesTheTcpPath) {
  FakeTerminal term(answer("APPROVED\n"));
  ASSERT_TRUE(term.ok());
  // The blanks around the address are trimmed as well. TestConnection refuses this same transport
  // name, whereas Pay falls back to TCP.
  Reply r = LanECRAdapter(" Bluetooth ", " " + term.addr() + " ").Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "approved");
}

TEST(LanECRAdapterTest, AddressWithoutPortUsesTheDefaultPort) {
  FakeTerminal term(answer("APPROVED\n"), "127.0.0.1:10009");
  // The default port is fixed, so another program may hold it; that skips the test rather than
  // failing it.
  if (!term.ok()) GTEST_SKIP() << "port 10009 is busy on this machine";
  Reply r = LanECRAdapter("", "127.0.0.1").Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.Status, "approved");
  // The fake terminal accepts just once, but its listener stays open, so the system still
  // completes this second connection.
  EXPECT_TRUE(TestConnection("network", "127.0.0.1").has_value());
}

TEST(LanECRAdapterTest, UnreachableAndUnset) {
  // Listening and closing again yields a port that was free a moment ago, so connecting to it is
  // refused.
  auto l = net::Listener::Listen("127.0.0.1:0");
  ASSERT_TRUE(l.has_value());
  std::string closed = l->Addr();
  l->Close();
  Reply r = LanECRAdapter("lan", closed).Pay(Context::Background(), kReq);
  EXPECT_EQ(r.result.ResultCode, "UNREACHABLE");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_THAT(r.error->Message(), ::testing::HasSubstr("connection refused"));
  EXPECT_EQ(r.result.ResultMessage, r.error->Message());

  // A blank address counts as no terminal configured, which callers recognise by the error, and
  // not as an unreachable one.
  Reply none = LanECRAdapter("lan", "  ").Pay(Context::Background(), kReq);
  EXPECT_EQ(none.result, (Result{"unknown", "", "", "", "NO_ADDR", "device address not set", ""}));
  ASSERT_TRUE(none.error.has_value());
  EXPECT_TRUE(none.error->Is(ErrAdapterNotConfigured()));
}

TEST(LanECRAdapterTest, UsbAndSerialPortsAreCheckedButNotDriven) {
  TempDir t;
  // An empty plain file is enough to stand for the device, because only its presence is checked
  // before the pending answer.
  writeFile(t / "ttyUSB0", "");
  Reply usb = LanECRAdapter("USB", t / "ttyUSB0").Pay(Context::Background(), kReq);
  EXPECT_EQ(usb.result, (Result{"unknown", "", "", "", "PROTOCOL_PENDING",
                                "USB/COM ECR frame not wired yet — use LAN or file_exchange/cli", ""}));
  ASSERT_TRUE(usb.error.has_value());
  EXPECT_EQ(usb.error->Message(), "usb ecr protocol pending");

  Reply missing = LanECRAdapter("usb", t / "ttyUSB9").Pay(Context::Background(), kReq);
  EXPECT_EQ(missing.result.ResultCode, "UNREACHABLE");
  ASSERT_TRUE(missing.error.has_value());
  EXPECT_TRUE(fs::IsNotExist(*missing.error));

  // A COM name is not looked up as a file: "COM3" gets past the presence check that stopped
  // "ttyUSB9".
  Reply com = LanECRAdapter(" com ", "COM3").Pay(Context::Background(), kReq);
  EXPECT_EQ(com.result.ResultCode, "PROTOCOL_PENDING");
}

TEST(TestConnectionTest, Checks) {
  FakeTerminal term([](net::Conn&) {});
  ASSERT_TRUE(term.ok());
  EXPECT_TRUE(TestConnection("", term.addr()).has_value());

  auto l = net::Listener::Listen("127.0.0.1:0");
  std::string closed = l->Addr();
  l->Close();
  auto refused = TestConnection("LAN", closed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().Message(), ::testing::HasSubstr("connection refused"));

  // The transport is judged before the address, and the message shows its name trimmed and
  // lower-cased.
  auto bt = TestConnection(" Bluetooth ", "x");
  ASSERT_FALSE(bt.has_value());
  EXPECT_EQ(bt.error().Message(), "unknown transport \"bluetooth\"");
  auto blank = TestConnection("lan", " ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "address required");
  EXPECT_TRUE(TestConnection("serial", "/dev/null").has_value());
  EXPECT_TRUE(TestConnection("com", "com7").has_value());
  EXPECT_FALSE(TestConnection("serial", "/dev/vv-no-such-port").has_value());
}

// Nothing is expected to listen on port 1, so an attempt to connect would show up as a failure
// instead of this plain answer without an error.
TEST(LanECRAdapterTest, GetStatusAsksNothing) {
  Reply r = LanECRAdapter("lan", "127.0.0.1:1").GetStatus(Context::Background(), kReq);
  EXPECT_EQ(r.result, (Result{"unknown", "", "", "", "NO_STATUS", "LAN ECR has no async status — see last Pay", ""}));
  EXPECT_FALSE(r.error.has_value());
}

}  // namespace
}  // namespace vv::payment
