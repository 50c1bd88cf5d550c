#pragma once
// A payment terminal (or a small bridge in front of one) reached directly
// over TCP with a one-line exchange: "PAY <amount>\n" out, one reply line
// back. USB and serial terminals are recognised, but no exchange is carried
// out with them yet.
#include <string>
#include <string_view>

#include "payment/adapter.h"

namespace vv::payment {

class LanECRAdapter : public Adapter {
 public:
  LanECRAdapter() = default;
  LanECRAdapter(std::string transport, std::string address)
      : Transport(std::move(transport)), Address(std::move(address)) {}

  std::string Transport;  // "lan", "tcp", "network", "usb", "serial" or "com"
  std::string Address;    // host[:port] (port 10009 by default), or a device path / port name

  Reply GetStatus(const Context& ctx, const Request& req) override;
  Reply Pay(const Context& ctx, const Request& req) override;
};

// Checks that the terminal can be reached: a TCP connection for network
// transports, the device's presence for USB and serial ones.
vv::Result<> TestConnection(std::string_view transport, std::string_view address);

}  // namespace vv::payment
