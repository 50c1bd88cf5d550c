#pragma once
// Cancellation and deadlines for every blocking call. A Context is a cheap
// handle; copies share state. Cancelling a context cancels every context
// derived from it. Deadlines fire actively (a shared timer thread), so
// callbacks registered with OnDone also run when time runs out.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"

namespace vv {

using SteadyTime = std::chrono::steady_clock::time_point;

// "context canceled" and "context deadline exceeded".
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

class Context;
using CancelFunc = std::function<void()>;

class Context {
 public:
  struct State;

  // A context that never ends.
  static Context Background();

  // Nullopt while the context is live; its error once it has ended.
  std::optional<Error> Err() const;
  bool Done() const { return Err().has_value(); }
  std::optional<SteadyTime> Deadline() const;

  // Waits for d or until the context ends. Returns nullopt when the full time
  // passed, else the context's error.
  std::optional<Error> Sleep(std::chrono::nanoseconds d) const;
  // Waits until the context ends.
  Error Wait() const;

  // Runs fn once when the context ends (at once if it already has). The
  // returned registration unregisters on destruction; once its destructor
  // returns, fn is finished or will never run.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    std::shared_ptr<State> state_;
    long id_ = 0;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  // Derived contexts.
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
  friend Context WithoutCancel(const Context& parent);

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline);
inline std::pair<Context, CancelFunc> WithTimeout(const Context& parent, std::chrono::nanoseconds d) {
  return WithDeadline(parent, std::chrono::steady_clock::now() + d);
}
// A context that is never cancelled and has no deadline, whatever happens to
// parent: for work that must finish even when its caller stops.
Context WithoutCancel(const Context& parent);

// Remaining time until the context's deadline, or fallback when it has none,
// whichever is shorter; never negative.
std::chrono::nanoseconds Remaining(const Context& ctx, std::chrono::nanoseconds fallback);

}  // namespace vv
