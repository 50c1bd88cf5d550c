#pragma once
// The cash register's side of a folder exchange with a bank program: the
// request goes into "input.txt", the bank program answers into one of a few
// known answer files, often with the slip text. A request that gets no
// answer (time limit, cancel) is taken back, and a status check only reads
// an answer written after this operation's own request.
#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/log.h"
#include "payment/adapter.h"

namespace vv::payment {

class FileExchangeAdapter : public Adapter {
 public:
  FileExchangeAdapter() = default;
  explicit FileExchangeAdapter(std::string root, std::chrono::nanoseconds timeout = {}, std::string opCode = {})
      : Root(std::move(root)), Timeout(timeout), OpCode(std::move(opCode)) {}

  std::string Root;                     // the exchange folder
  std::chrono::nanoseconds Timeout{0};  // 0 or less: 120 s
  std::string OpCode;                   // empty: "1"
  vv::Logger* Logger = nullptr;         // optional
  vv::Clock* Clock = &RealClock();      // the pauses between reads and the limit

  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;
};

// Checks that folder exists and can be written to.
vv::Result<> TestFileExchange(std::string_view folder);

// Where requests go: root/In when that folder exists, else root.
std::string inDir(std::string_view root);
// Where answers come from: root/Out when that folder exists; else Out beside
// an input folder named In; else root.
std::string outDir(std::string_view root);
// An answer file's text as an outcome.
Result parseFileExchangeOutput(std::string_view text, const Request& req);

}  // namespace vv::payment
