#pragma once
// The error kinds of the server client that callers branch on: the device
// was revoked, the server rate-limits, or the server answered with an error.
#include <string>

#include "base/error.h"

namespace vv::api {

// An answer that the server gave but that is not a success. It travels as
// the payload of a vv::Error: err.As<HTTPError>().
struct HTTPError {
  int Status = 0;
  std::string Code;     // "code" of the server's error body, may be empty
  std::string Message;  // "message" of the server's error body, may be empty

  // "server error 500: message", or "server error 502" without a message.
  std::string Text() const;
  Error ToError() const;
};

// "device was disconnected on the website": the server revoked this device.
const Error& ErrRevoked();

// True when err is, or wraps, an HTTPError with status 429.
bool IsRateLimited(const Error& err);

}  // namespace vv::api
