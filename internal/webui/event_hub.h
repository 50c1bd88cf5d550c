#pragma once
// Fan-out of the application's events to every open page, as server-sent
// event frames. Each page's stream has its own bounded queue, so a page that
// stops reading cannot hold up the others or fill the memory.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vv::webui {

// "event: NAME\ndata: LINE\n...\n\n": one data line per line of the payload.
std::string EventFrame(std::string_view event, std::string_view data);

class EventHub {
 public:
  // At most this many streams are open at once; a new one ends the oldest
  // (most likely a page that was reloaded or closed without a goodbye).
  static constexpr size_t kMaxStreams = 8;
  // Frames waiting for one page; a page that falls this far behind is cut off
  // and reconnects.
  static constexpr size_t kMaxQueued = 256;

  class Stream {
   public:
    // The frames published since the last call, waiting up to timeout for
    // the first; "" when the time ran out; nullopt once the stream has ended.
    std::optional<std::string> Next(std::chrono::milliseconds timeout);

   private:
    friend class EventHub;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> frames_;
    bool ended_ = false;
    void push(const std::string& frame);
    void end();
  };

  EventHub() = default;
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;
  ~EventHub() { Close(); }

  void Publish(std::string_view event, std::string_view json);
  // A new stream that receives every later event; nullptr once closed.
  std::shared_ptr<Stream> Open();
  // Called (on the opening thread) after every stream opened; set before
  // any stream opens. Lets a front end resend what a page that was not
  // listening yet has missed.
  void OnOpen(std::function<void()> fn) { onOpen_ = std::move(fn); }
  // Ends the stream (the page went away).
  void Drop(const std::shared_ptr<Stream>& stream);
  // Ends every stream and refuses new ones.
  void Close();
  size_t Streams();

 private:
  std::mutex mu_;
  std::list<std::shared_ptr<Stream>> streams_;
  bool closed_ = false;
  std::function<void()> onOpen_;
};

}  // namespace vv::webui
