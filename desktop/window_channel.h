#pragma once
// One end of the private socket between the agent process and the window
// process (see window_messages.h), read and written on the GUI thread.
#include <QLocalSocket>
#include <QObject>
#include <string>

#include "base/json.h"

namespace vv::desktop {

class WindowChannel : public QObject {
  Q_OBJECT
 public:
  // Takes over fd, a connected stream socket.
  WindowChannel(int fd, QObject* parent);
  ~WindowChannel() override;

  void Send(const std::string& line);
  // Closes the socket: the other side sees it end.
  void Close();
  bool Open() const { return socket_.state() == QLocalSocket::ConnectedState; }

 signals:
  void received(const vv::json::Value& message);
  // The other side closed it or went away; emitted once.
  void ended();

 private:
  void readLines();
  void end();

  QLocalSocket socket_;
  bool ended_ = false;
};

}  // namespace vv::desktop
