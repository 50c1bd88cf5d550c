#pragma once
// For tests: a private scheduler whose only backends are stand-ins. Its
// "usb" backend announces two receipt printers and appends whatever a job
// sends it to one file; a "serial" backend that fails and a "parallel" one
// that answers only after five minutes show that one bad backend costs no
// more than its own entry.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/test_temp_dir.h"
#include "printer/cups_fixture.h"

namespace vv::printer {

inline constexpr const char* kEpsonURI = "usb://EPSON/TM-T20III?serial=A1";
inline constexpr const char* kStarURI = "usb://Star/TSP143?serial=B2";
// A scheduler that lets nobody add printers or list devices: it wants a
// user that does not exist.
inline constexpr const char* kRefusingPolicy =
    "<Limit CUPS-Add-Modify-Printer CUPS-Get-Devices>\nRequire user no-such-user\n</Limit>";

class AttachedPrinters {
 public:
  static Result<std::unique_ptr<AttachedPrinters>> Start(std::string policy = "") {
    std::unique_ptr<AttachedPrinters> a(new AttachedPrinters());
    CupsOptions options{.backends = {{"usb", a->usbBackend()},
                                     {"serial", "echo 'not a device line'\nexit 1"},
                                     {"parallel", "sleep 300\necho 'direct parallel:/dev/lp9 \"Slow\" \"Slow\" \"\" \"\"'"}},
                        .policy = std::move(policy)};
    auto cups = CupsServer::Start(options);
    if (!cups) return Fail(cups.error());
    a->cups_ = std::move(*cups);
    return a;
  }

  CupsServer& Cups() { return *cups_; }
  std::string Server() const { return cups_->Server(); }

  // What the usb devices received, once it is at least size bytes long (or
  // what there is after 30 s).
  std::string Received(size_t size) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      auto got = fs::ReadFile(received());
      if ((got && got->size() >= size) || std::chrono::steady_clock::now() > until) return got ? *got : "";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  AttachedPrinters() = default;

  std::string received() const { return dir_ / "received"; }

  std::string usbBackend() const {
    return "if [ $# -eq 0 ]; then\n"
           "  echo 'direct " + std::string(kEpsonURI) +
           " \"EPSON TM-T20III\" \"EPSON TM-T20III\" \"MFG:EPSON;CMD:ESCPOS;MDL:TM-T20III;CLS:PRINTER;\" \"\"'\n"
           "  echo 'direct " + std::string(kStarURI) +
           " \"Star TSP143\" \"Star TSP143 (USB)\" \"MANUFACTURER:Star;MODEL:TSP143IIIU;CLASS:PRINTER;\" \"\"'\n"
           "  exit 0\n"
           "fi\n"
           "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi >> '" + received() + "'";
  }

  test_support::TempDir dir_{"vv-usb"};
  std::unique_ptr<CupsServer> cups_;
};

}  // namespace vv::printer
