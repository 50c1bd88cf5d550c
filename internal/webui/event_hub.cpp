/*
 * Turns an event into one text frame and copies it to the queue of each open stream, from which
 * the stream's reader takes all waiting frames at once. The hub's lock guards the list and each
 * stream's lock its own queue; where both are held, the hub's comes first.
 */
#include "webui/event_hub.h"

#include <algorithm>

namespace vv::webui {

std::string EventFrame(std::string_view event, std::string_view data) {
  std::string out = "event: " + std::string(event) + "\n";
  size_t start = 0;
  for (;;) {
    size_t nl = data.find('\n', start);
    std::string_view line = data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "data: ";
    out += line;
    out += '\n';
    // Leaving only after the append gives an empty payload its one empty data line.
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  out += '\n';
  return out;
}

void EventHub::Stream::push(const std::string& frame) {
  {
    std::lock_guard lk(mu_);
    if (ended_) return;
    // The 257th waiting frame ends the stream, so its reader sees an end instead of a gap.
    if (frames_.size() >= kMaxQueued) {
      frames_.clear();
      ended_ = true;
    } else {
      frames_.push_back(frame);
    }
  }
  cv_.notify_all();
}

void EventHub::Stream::end() {
  {
    std::lock_guard lk(mu_);
    ended_ = true;
  }
  cv_.notify_all();
}

std::optional<std::string> EventHub::Stream::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  cv_.wait_for(lk, timeout, [&] { return ended_ || !frames_.empty(); });
  // The end wins over frames still queued; they are not delivered.
  if (ended_) return std::nullopt;
  std::string out;
  for (auto& f : frames_) out += f;
  frames_.clear();
  return out;
}

void EventHub::Publish(std::string_view event, std::string_view json) {
  const std::string frame = EventFrame(event, json);
  std::lock_guard lk(mu_);
  for (auto& s : streams_) s->push(frame);
}

std::shared_ptr<EventHub::Stream> EventHub::Open() {
  auto stream = std::make_shared<Stream>();
  {
    std::lock_guard lk(mu_);
    if (closed_) return nullptr;
    if (streams_.size() >= kMaxStreams) {
      streams_.front()->end();
      streams_.pop_front();
    }
    streams_.push_back(stream);
  }
  // Run after mu_ is released, because the callback may call Publish, which locks it again; the
  // stream is already listed and gets what is published.
  if (onOpen_) onOpen_();
  return stream;
}

void EventHub::Drop(const std::shared_ptr<Stream>& stream) {
  stream->end();
  std::lock_guard lk(mu_);
  streams_.remove(stream);
}

void EventHub::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  for (auto& s : streams_) s->end();
  streams_.clear();
}

size_t EventHub::Streams() {
  std::lock_guard lk(mu_);
  return streams_.size();
}

}  // namespace vv::webui
