/*
 * Implements cancellation as a tree of shared states. Deriving a context links a new state into
 * its parent, and a live one ends through cancelState, called by its cancel function, by the
 * single timer thread or by its parent's end. That records the error, runs the callbacks, wakes
 * the waiters and then descends to the children. In each state mu guards the error, deadline and
 * children, and cbMu guards the callbacks; code that needs both takes cbMu first.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace vv {

const Error& ErrCanceled() {
  static const Error e = Error::Sentinel("context canceled");
  return e;
}
const Error& ErrDeadlineExceeded() {
  static const Error e = Error::Sentinel("context deadline exceeded");
  return e;
}

// Shared by all copies of a Context. Children are held weakly, so a parent does not keep abandoned
// descendants alive.
struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<SteadyTime> deadline;
  std::vector<std::weak_ptr<State>> children;

  // Callbacks have their own lock so that unregistering waits for a running
  // callback to finish.
  std::mutex cbMu;
  std::map<long, std::function<void()>> callbacks;
  long nextId = 1;
};

namespace {

using StatePtr = std::shared_ptr<Context::State>;

void cancelState(const StatePtr& s, const Error& err) {
  std::vector<std::weak_ptr<Context::State>> children;
  {
    std::lock_guard lk(s->mu);
    // The first ending wins: a later cancel or deadline stops here, so callbacks run once and the
    // error does not change.
    if (s->err) return;
    s->err = err;
    children.swap(s->children);
  }
  // Callbacks run before waiters wake, so that whoever waits for the end
  // finds its consequences (a killed child, an aborted transfer) in place.
  {
    // Callbacks run with cbMu held, which makes unregistering from another thread wait for them. A
    // callback must therefore not register or unregister on this same context.
    std::lock_guard lk(s->cbMu);
    auto callbacks = std::move(s->callbacks);
    s->callbacks.clear();
    for (auto& [id, fn] : callbacks) fn();
  }
  // The error was set under mu, so a waiter either saw it already or is waiting by now and gets
  // this wake-up.
  s->cv.notify_all();
  for (auto& w : children)
    if (auto c = w.lock()) cancelState(c, err);
}

// One thread for all deadlines: it cancels each context when its time comes.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* t = new DeadlineTimer();  // lives for the process
    return *t;
  }
  // The weak pointer lets a context die before its deadline. An entry whose context is gone or
  // already cancelled stays queued until its time and then has no effect.
  void Add(SteadyTime at, std::weak_ptr<Context::State> s) {
    {
      std::lock_guard lk(mu_);
      queue_.push(Item{at, std::move(s)});
    }
    cv_.notify_one();
  }

 private:
  struct Item {
    SteadyTime at;
    std::weak_ptr<Context::State> state;
    bool operator>(const Item& o) const { return at > o.at; }
  };
  DeadlineTimer() { std::thread([this] { loop(); }).detach(); }
  void loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lk);
        continue;
      }
      auto at = queue_.top().at;
      if (std::chrono::steady_clock::now() < at) {
        // Add also wakes this wait, so an earlier deadline that arrives meanwhile becomes the new
        // top and is waited for instead.
        cv_.wait_until(lk, at);
        continue;
      }
      auto w = queue_.top().state;
      queue_.pop();
      // Unlocked while cancelling, because a callback may derive a context with a deadline, and
      // Add needs mu_.
      lk.unlock();
      if (auto s = w.lock()) cancelState(s, ErrDeadlineExceeded());
      lk.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  // std::greater puts the earliest deadline on top; the default order would put the latest there.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue_;
};

StatePtr newChild(const StatePtr& parent, std::optional<SteadyTime> deadline) {
  auto s = std::make_shared<Context::State>();
  std::optional<Error> inherited;
  if (parent) {
    std::lock_guard lk(parent->mu);
    // The earlier deadline wins: a child asking for one hour under a parent with one second left
    // gets the parent's.
    if (parent->deadline && (!deadline || *parent->deadline < *deadline)) deadline = parent->deadline;
    // Checking the error and joining the children happen under one lock, so a parent that ends
    // meanwhile is either seen here or finds the child in its list.
    if (parent->err) {
      inherited = parent->err;
    } else {
      // Dead children are dropped at each derivation, or a long-lived parent such as Background
      // would collect them without end.
      std::erase_if(parent->children, [](auto& w) { return w.expired(); });
      parent->children.push_back(s);
    }
  }
  s->deadline = deadline;
  if (inherited) {
    s->err = inherited;
  } else if (deadline) {
    if (*deadline <= std::chrono::steady_clock::now())
      s->err = ErrDeadlineExceeded();
    else
      DeadlineTimer::Get().Add(*deadline, s);
  }
  return s;
}

}  // namespace

Context Context::Background() {
  static const StatePtr root = std::make_shared<State>();
  return Context(root);
}

std::optional<Error> Context::Err() const {
  std::lock_guard lk(state_->mu);
  return state_->err;
}

std::optional<SteadyTime> Context::Deadline() const {
  std::lock_guard lk(state_->mu);
  return state_->deadline;
}

std::optional<Error> Context::Sleep(std::chrono::nanoseconds d) const {
  auto until = std::chrono::steady_clock::now() + d;
  std::unique_lock lk(state_->mu);
  state_->cv.wait_until(lk, until, [&] { return state_->err.has_value(); });
  return state_->err;
}

Error Context::Wait() const {
  std::unique_lock lk(state_->mu);
  state_->cv.wait(lk, [&] { return state_->err.has_value(); });
  return *state_->err;
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration r;
  {
    // Holding cbMu across the check and the insert closes a gap: cancelState sets the error before
    // it takes cbMu, so fn is either stored in time for it or run below.
    std::lock_guard cb(state_->cbMu);
    bool ended;
    {
      std::lock_guard lk(state_->mu);
      ended = state_->err.has_value();
    }
    if (!ended) {
      r.state_ = state_;
      r.id_ = state_->nextId++;
      state_->callbacks.emplace(r.id_, std::move(fn));
      return r;
    }
  }
  // Runs with neither lock held. The returned registration is empty, since nothing is left to
  // unregister.
  fn();
  return r;
}

Context::Registration::Registration(Registration&& o) noexcept
    : state_(std::move(o.state_)), id_(o.id_) {
  o.id_ = 0;
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    this->~Registration();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

Context::Registration::~Registration() {
  if (!state_) return;
  std::lock_guard lk(state_->cbMu);
  state_->callbacks.erase(id_);
  state_.reset();
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = newChild(parent.state_, std::nullopt);
  // The cancel function does not keep the state alive; calling it after the state is gone does
  // nothing.
  std::weak_ptr<Context::State> w = s;
  return {Context(s), [w] {
            if (auto p = w.lock()) cancelState(p, ErrCanceled());
          }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, SteadyTime deadline) {
  auto s = newChild(parent.state_, deadline);
  std::weak_ptr<Context::State> w = s;
  return {Context(s), [w] {
            if (auto p = w.lock()) cancelState(p, ErrCanceled());
          }};
}

// With no parent given, nothing is inherited and no link is made through which a cancel could
// arrive.
Context WithoutCancel(const Context&) { return Context(newChild(nullptr, std::nullopt)); }

std::chrono::nanoseconds Remaining(const Context& ctx, std::chrono::nanoseconds fallback) {
  auto d = ctx.Deadline();
  if (!d) return fallback;
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*d - std::chrono::steady_clock::now());
  if (left < std::chrono::nanoseconds::zero()) left = std::chrono::nanoseconds::zero();
  return std::min(left, fallback);
}

}  // namespace vv
