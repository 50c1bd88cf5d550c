#pragma once
// The printer's side of the status exchange, for the virtual printer and the
// test printers: the status requests at the start of a connection are taken
// off the stream (a printer executes them and never prints them), everything
// from the first other byte on is the job, byte for byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vv::printer {

class StatusRequests {
 public:
  // Takes the next bytes received. Returns the status requests (their n) now
  // complete; job bytes are appended to job.
  std::vector<uint8_t> Take(std::string_view chunk, std::string& job);
  // The connection ended: a request cut short belongs to the job after all.
  void Finish(std::string& job);

 private:
  bool inJob_ = false;
  std::string pending_;  // the start of a request not yet complete
};

}  // namespace vv::printer
