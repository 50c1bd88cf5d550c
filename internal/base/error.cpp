/*
 * Builds errors and links them into cause chains. Each New allocates its own Impl, and Is compares
 * those pointers along the chain, so equal text does not make two errors the same.
 */
#include "base/error.h"

namespace vv {

Error Error::New(std::string message) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  return Error(std::move(impl));
}

Error Error::Wrap(const Error& cause, std::string_view prefix) {
  std::string message(prefix);
  message += ": ";
  message += cause.Message();
  return WrapWith(cause, std::move(message));
}

Error Error::WrapWith(const Error& cause, std::string message) {
  Error e = New(std::move(message));
  // The copied cause shares its Impl, which preserves identity and payload.
  e.impl_->cause = std::make_shared<const Error>(cause);
  return e;
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e; e = e->Cause())
    if (e->impl_ == target.impl_) return true;
  return false;
}

}  // namespace vv
