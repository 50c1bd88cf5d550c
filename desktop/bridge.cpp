#include "bridge.h"

#include <QCoreApplication>
#include <QPointer>

#include "gui_thread.h"

namespace vv::desktop {

Bridge::Bridge(app::CommandTarget& target, QObject* parent) : QObject(parent), target_(target) {
  // Commands may wait on the network for many seconds (pairing, updates);
  // enough threads that a slow one never holds up the rest.
  workers_.setMaxThreadCount(16);
  workers_.setExpiryTimeout(30'000);
}

Bridge::~Bridge() { workers_.waitForDone(3000); }

void Bridge::call(int id, const QString& name, const QString& jsonArgs) {
  // The page names a command as the service's name, a dot and the command.
  QString command = name.mid(name.lastIndexOf('.') + 1);
  QPointer<Bridge> self(this);
  workers_.start([this, self, id, command, args = jsonArgs.toStdString()] {
    auto result = target_.Call(command.toStdString(), args);
    QString error = result ? QString() : QString::fromStdString(result.error().Message());
    QString json = result ? QString::fromStdString(*result) : QString();
    // Checked on the GUI thread, where the bridge would be deleted.
    PostToGui(qApp, [self, id, error, json] {
      if (self) emit self->reply(id, error, json);
    });
  });
}

void Bridge::Emit(std::string_view name, std::string_view json) {
  QPointer<Bridge> self(this);
  PostToGui(qApp, [self, name = QString::fromUtf8(name.data(), qsizetype(name.size())),
                   payload = QString::fromUtf8(json.data(), qsizetype(json.size()))] {
    if (self) emit self->event(name, payload);
  });
}

}  // namespace vv::desktop
