#pragma once
// The printer's side of the status exchange, for the virtual printer and the
// test printers: the requests at the start of a connection (real-time status,
// DLE EOT n, and printer information, GS I n) are taken off the stream (a
// printer executes them and never prints them), everything from the first
// other byte on is the job, byte for byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv::printer {

struct PrinterRequest {
  enum class Kind { Status, Info };
  Kind kind = Kind::Status;
  uint8_t n = 0;
};

class StatusRequests {
 public:
  // Takes the next bytes received. Returns the requests now complete, in
  // order; job bytes are appended to job.
  std::vector<PrinterRequest> TakeRequests(std::string_view chunk, std::string& job);
  // The same for a printer that only knows the status requests: information
  // requests are taken off the job and go unanswered.
  std::vector<uint8_t> Take(std::string_view chunk, std::string& job);
  // The connection ended: a request cut short belongs to the job after all.
  void Finish(std::string& job);

 private:
  bool inJob_ = false;
  std::string pending_;  // the start of a request not yet complete
};

}  // namespace vv::printer
