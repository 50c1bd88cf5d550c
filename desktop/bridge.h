#pragma once
// The object the page reaches over the web channel: commands by name, and
// events pushed to the page.
#include <QObject>
#include <QThreadPool>

#include "app/commands.h"

namespace vv::desktop {

class Bridge : public QObject {
  Q_OBJECT
 public:
  Bridge(app::CommandTarget& target, QObject* parent);
  ~Bridge() override;

  // Runs the command on a worker thread (never on the GUI thread) and answers
  // with reply(id, error, result): error empty on success, result JSON text.
  Q_INVOKABLE void call(int id, const QString& name, const QString& jsonArgs);

  // The page's bridge script tells, once per page load and event name,
  // that the page now listens for that event.
  Q_INVOKABLE void listening(const QString& event) { emit pageListening(event); }

  // Sends an event to the page; safe from any thread.
  void Emit(std::string_view name, std::string_view json);

 signals:
  void pageListening(const QString& event);
  void reply(int id, const QString& error, const QString& result);
  void event(const QString& name, const QString& payload);

 private:
  app::CommandTarget& target_;
  QThreadPool workers_;
};

}  // namespace vv::desktop
