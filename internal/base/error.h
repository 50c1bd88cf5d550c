#pragma once
// Errors are values. An Error carries a message, an optional identity (for
// sentinels that callers compare against), an optional wrapped cause and an
// optional typed payload (for example an HTTP status). Identity and payloads
// stay reachable through any depth of wrapping.
#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vv {

class Error {
 public:
  // A plain error with a message and no identity of its own.
  static Error New(std::string message);
  // A sentinel: create once (as a function-local static) and compare with Is.
  static Error Sentinel(std::string message) { return New(std::move(message)); }
  // "prefix: cause message", keeping cause reachable.
  static Error Wrap(const Error& cause, std::string_view prefix);
  // A full message of the caller's choosing that still keeps cause reachable.
  static Error WrapWith(const Error& cause, std::string message);
  // An error carrying a typed payload, retrievable with As<T>.
  template <class T>
  static Error WithPayload(std::string message, T payload) {
    Error e = New(std::move(message));
    e.impl_->payload = std::move(payload);
    return e;
  }

  const std::string& Message() const { return impl_->message; }
  // The wrapped cause, or nullptr.
  const Error* Cause() const { return impl_->cause ? &*impl_->cause : nullptr; }

  // True when this error or any error it wraps is target (same identity).
  bool Is(const Error& target) const;

  // The first payload of type T along the wrap chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e; e = e->Cause())
      if (auto* p = std::any_cast<T>(&e->impl_->payload)) return p;
    return nullptr;
  }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Error> cause;
    std::any payload;
  };
  explicit Error(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that returns Result<T>.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error::New(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

inline bool Is(const Error& e, const Error& target) { return e.Is(target); }
template <class T>
bool Is(const Result<T>& r, const Error& target) {
  return !r.has_value() && r.error().Is(target);
}

}  // namespace vv
