#include "window_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QPointer>

#include "window_messages.h"

namespace vv::desktop {

WindowHost::WindowHost(WindowStarter& starter, std::string pageAddress, WindowRequests requests, Logger& log)
    : starter_(starter), pageAddress_(std::move(pageAddress)), requests_(std::move(requests)), log_(log) {
  endTimer_.setSingleShot(true);
  endTimer_.setInterval(kEndAfter);
  connect(&endTimer_, &QTimer::timeout, this, &WindowHost::End);
}

WindowHost::~WindowHost() { End(); }

bool WindowHost::start() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    log_.Logf("window: cannot make its socket: {}", std::strerror(errno));
    return false;
  }
  // Said before the window runs: the socket keeps it until it reads.
  channel_ = std::make_unique<WindowChannel>(ends[0], nullptr);
  connect(channel_.get(), &WindowChannel::received, this, &WindowHost::heard);
  // Later, not inside the channel's own signal: the channel is deleted then.
  connect(channel_.get(), &WindowChannel::ended, this,
          [this, ended = QPointer<WindowChannel>(channel_.get())] {
            QMetaObject::invokeMethod(this, [this, ended] {
              if (ended && ended == channel_.get()) windowGone();
            }, Qt::QueuedConnection);
          });
  channel_->Send(message::Line("page", "url", json::Value::String(pageAddress_)));
  if (appearance_) channel_->Send(message::Appearance(*appearance_));
  if (labels_) channel_->Send(message::Labels(*labels_));
  if (auto started = starter_.Start(ends[1]); !started) {
    log_.Logf("window: {}", started.error().Message());
    channel_.reset();
    return false;
  }
  onScreen_ = false;
  emit windowStarted();
  return true;
}

void WindowHost::Show() {
  endTimer_.stop();
  if (!channel_ && !start()) return;
  channel_->Send(message::Line("show"));
}

void WindowHost::Hide() {
  if (channel_) channel_->Send(message::Line("hide"));
}

void WindowHost::SetLabels(const app::MenuLabels& labels) {
  labels_ = labels;
  if (channel_) channel_->Send(message::Labels(labels));
}

void WindowHost::SetAppearance(app::Appearance appearance) {
  appearance_ = appearance;
  if (channel_) channel_->Send(message::Appearance(appearance));
}

void WindowHost::End() {
  endTimer_.stop();
  if (!channel_) return;
  channel_->Close();
  channel_.reset();
  onScreen_ = false;
}

void WindowHost::heard(const json::Value& message) {
  const std::string_view kind = message::Kind(message);
  if (kind == "hide" && requests_.hide) requests_.hide();
  else if (kind == "about" && requests_.about) requests_.about();
  else if (kind == "quit" && requests_.quit) requests_.quit();
  else if (kind == "log") log_.Logf("{}", message::Text(message, "line"));
  else if (kind == "visible") {
    const json::Value* v = message.Find("visible");
    onScreen_ = v && v->boolean;
    // Off screen for a while, the window's process goes: a till runs all
    // day with the window closed, and the web engine is most of the memory.
    if (onScreen_) endTimer_.stop();
    else if (!endTimer_.isActive()) endTimer_.start();
  }
}

void WindowHost::windowGone() {
  // The window process ended by itself (crashed, killed): the next show
  // starts another.
  log_.Log("window: the window process has gone; the next open starts a new one");
  End();
}

}  // namespace vv::desktop
