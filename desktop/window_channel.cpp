/*
 * Turns the bytes of a local stream socket into parsed messages, emitted one by one, and writes
 * outgoing lines as given. A disconnect, a socket error or a close when not connected leads to
 * end(), which reports it once.
 */
#include "window_channel.h"

#include <unistd.h>

#include "window_messages.h"

namespace vv::desktop {

WindowChannel::WindowChannel(int fd, QObject* parent) : QObject(parent) {
  if (!socket_.setSocketDescriptor(fd)) ::close(fd);
  connect(&socket_, &QLocalSocket::readyRead, this, &WindowChannel::readLines);
  connect(&socket_, &QLocalSocket::disconnected, this, &WindowChannel::end);
  connect(&socket_, &QLocalSocket::errorOccurred, this, &WindowChannel::end);
  // What arrived before the event loop ran is read then.
  QMetaObject::invokeMethod(this, &WindowChannel::readLines, Qt::QueuedConnection);
}

WindowChannel::~WindowChannel() {
  // Cut off first: abort() can emit disconnected, which would run end() on a channel being
  // destroyed.
  socket_.disconnect(this);
  socket_.abort();
}

void WindowChannel::Send(const std::string& line) {
  if (!Open()) return;
  socket_.write(line.data(), qint64(line.size()));
}

void WindowChannel::Close() {
  if (!Open()) return end();
  socket_.flush();
  socket_.disconnectFromServer();
}

void WindowChannel::readLines() {
  while (socket_.canReadLine()) {
    const QByteArray line = socket_.readLine().trimmed();
    if (auto message = message::Parse(std::string_view(line.constData(), size_t(line.size()))))
      emit received(*message);
  }
  // When the constructor could not take fd, its queued first call reports the end here.
  if (socket_.state() == QLocalSocket::UnconnectedState) end();
}

void WindowChannel::end() {
  if (ended_) return;
  ended_ = true;
  emit ended();
}

}  // namespace vv::desktop
