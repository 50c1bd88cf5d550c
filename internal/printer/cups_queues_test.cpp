// The queue listing against a scheduler that the test scripts: a loopback
// listener that reads one HTTP request and answers it with a fixed status
// and IPP body, which libcups itself builds. It shows what the private
// scheduler cannot: error answers, and queues the scheduler found on the
// network.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/net.h"
#include "base/test_scoped_env.h"
#include "base/test_temp_dir.h"
#include "base/text.h"
#include "printer/printer_unix.h"

namespace vv::printer {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

struct Queue {
  std::string name;
  int type = CUPS_PRINTER_LOCAL;
};

ssize_t appendTo(void* out, ipp_uchar_t* data, size_t n) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), n);
  return ssize_t(n);
}

// A CUPS-Get-Printers answer in IPP's own encoding.
std::string ippAnswer(ipp_status_t status, const std::vector<Queue>& queues) {
  ipp_t* ipp = ippNew();
  ippSetVersion(ipp, 2, 0);
  ippSetStatusCode(ipp, status);
  ippSetRequestId(ipp, 1);
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
  for (size_t i = 0; i < queues.size(); ++i) {
    if (i > 0) ippAddSeparator(ipp);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, queues[i].name.c_str());
    ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", queues[i].type);
  }
  std::string body;
  ippSetState(ipp, IPP_STATE_IDLE);
  ippWriteIO(&body, appendTo, 1, nullptr, ipp);
  ippDelete(ipp);
  return body;
}

// Answers every request on a loopback port with statusLine and body.
class ScriptedScheduler {
 public:
  ScriptedScheduler(std::string statusLine, std::string body)
      : listener_(std::move(*net::Listener::Listen("127.0.0.1:0"))),
        answer_("HTTP/1.1 " + statusLine + "\r\nContent-Type: application/ipp\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body) {
    thread_ = std::jthread([this] {
      while (auto conn = listener_.Accept(ctx_)) serve(*conn);
    });
  }
  ~ScriptedScheduler() {
    stop_();
    thread_.join();
  }

  int Port() const { return listener_.Port(); }
  // Counted before the answer goes out, so a client that has its answer
  // always sees its request counted.
  int Asked() const { return asked_; }

 private:
  // Reads the request through its body, so that the client has sent it
  // whole before the answer comes.
  void serve(net::Conn& conn) {
    conn.SetTimeout(std::chrono::seconds(30));
    std::string request;
    size_t headerEnd;
    while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
      auto more = conn.Read();
      if (!more) return;
      request += *more;
    }
    size_t length = 0;
    std::string lower = text::ToLowerASCII(request.substr(0, headerEnd));
    if (size_t at = lower.find("content-length:"); at != std::string::npos)
      length = std::stoul(lower.substr(at + 15));
    while (request.size() < headerEnd + 4 + length) {
      auto more = conn.Read();
      if (!more) return;
      request += *more;
    }
    ++asked_;
    conn.WriteAll(answer_);
  }

  net::Listener listener_;
  std::string answer_;
  std::atomic<int> asked_ = 0;
  std::pair<Context, CancelFunc> serving_ = WithCancel(Context::Background());
  Context ctx_ = serving_.first;
  CancelFunc stop_ = serving_.second;
  std::jthread thread_;
};

// A client configuration of its own: saved instances from root's lpoptions
// file in a temporary folder, none from the user's.
struct Client {
  TempDir dir{"vv-cups-client"};
  ScopedEnv env{{{"CUPS_SERVERROOT", dir.path()}, {"HOME", dir.path()}}};
};

// These tests are about the answers, not the time they take: a busy machine
// gets far more than the program's own limit.
constexpr std::chrono::seconds kAnswerLimit{30};

TEST(ListAnswers, AnErrorAnswerListsNothing) {
  // Each answer carries queues, so only the error itself can empty the list.
  const std::vector<Queue> queues = {{"Receipt"}, {"Kitchen"}};
  struct Case {
    const char* what;
    std::string status;
    std::string body;
  } cases[] = {
      {"forbidden", "403 Forbidden", ippAnswer(IPP_STATUS_OK, queues)},
      {"unauthorized", "401 Unauthorized", ippAnswer(IPP_STATUS_OK, queues)},
      {"server error", "500 Internal Server Error", ippAnswer(IPP_STATUS_OK, queues)},
      {"IPP internal error", "200 OK", ippAnswer(IPP_STATUS_ERROR_INTERNAL, queues)},
      {"IPP not authorized", "200 OK", ippAnswer(IPP_STATUS_ERROR_NOT_AUTHORIZED, queues)},
      {"not IPP", "200 OK", "<html>a proxy's page</html>"},
  };
  Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedScheduler scheduler(c.status, c.body);
    ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(scheduler.Port()));
    EXPECT_EQ(listSystem(Context::Background(), kAnswerLimit), std::vector<std::string>{});
    EXPECT_GE(scheduler.Asked(), 1) << "the scheduler was asked";
  }
  // The same queues with a successful answer are listed.
  for (auto status : {IPP_STATUS_OK, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED}) {
    ScriptedScheduler scheduler("200 OK", ippAnswer(status, queues));
    ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(scheduler.Port()));
    EXPECT_EQ(listSystem(Context::Background(), kAnswerLimit), (std::vector<std::string>{"Kitchen", "Receipt"}));
  }
}

TEST(ListAnswers, QueuesFoundOnTheNetworkAreDestinationsOnlyOnThisComputersScheduler) {
  Client client;
  std::ofstream(client.dir / "lpoptions") << "Dest Lobby/two copies=2\n";
  ScriptedScheduler scheduler(
      "200 OK", ippAnswer(IPP_STATUS_OK, {{"Receipt"}, {"Lobby", CUPS_PRINTER_DISCOVERED | CUPS_PRINTER_REMOTE}}));

  // This computer's scheduler: a discovered queue is a destination like any
  // other, in order and with its saved instance.
  {
    ScopedEnv server("CUPS_SERVER", "127.0.0.1:" + std::to_string(scheduler.Port()));
    EXPECT_EQ(listSystem(Context::Background(), kAnswerLimit), (std::vector<std::string>{"Lobby", "Lobby/two", "Receipt"}));
  }
  // Another computer's (reached here through the IPv4-mapped form of the
  // same loopback address, which libcups does not count as this computer):
  // only the queues set up on it are destinations; a discovered one follows
  // them as a further queue, without instances.
  {
    ScopedEnv server("CUPS_SERVER", "[::ffff:127.0.0.1]:" + std::to_string(scheduler.Port()));
    EXPECT_EQ(listSystem(Context::Background(), kAnswerLimit), (std::vector<std::string>{"Receipt", "Lobby"}));
  }
}

}  // namespace
}  // namespace vv::printer
