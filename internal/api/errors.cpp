/*
 * Carries an HTTPError inside a vv::Error as its payload, with Text as the message, so that
 * IsRateLimited can later find it there and read its status.
 */
#include "api/errors.h"

namespace vv::api {

std::string HTTPError::Text() const {
  std::string text = "server error " + std::to_string(Status);
  if (!Message.empty()) text += ": " + Message;
  return text;
}

Error HTTPError::ToError() const { return Error::WithPayload(Text(), *this); }

const Error& ErrRevoked() {
  static const Error e = Error::Sentinel("device was disconnected on the website");
  return e;
}

bool IsRateLimited(const Error& err) {
  const HTTPError* h = err.As<HTTPError>();
  return h && h->Status == 429;
}

}  // namespace vv::api
