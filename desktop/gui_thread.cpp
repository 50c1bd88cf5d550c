/*
 * Hands closures to the Qt GUI thread as queued calls: one form returns at once, the other blocks
 * up to a limit.
 */
#include "gui_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <future>
#include <memory>

namespace vv::desktop {

void PostToGui(QObject* context, std::function<void()> fn) {
  QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

bool RunOnGuiAndWait(std::function<void()> fn, std::chrono::milliseconds limit) {
  auto* app = QCoreApplication::instance();
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  // Shared with the closure, so that one run after the wait timed out still has a promise to
  // fulfil.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  QMetaObject::invokeMethod(
      app,
      [fn = std::move(fn), done] {
        fn();
        done->set_value();
      },
      Qt::QueuedConnection);
  return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace vv::desktop
