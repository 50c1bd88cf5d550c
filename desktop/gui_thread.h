#pragma once
// Moving work onto the Qt GUI thread from any thread.
#include <chrono>
#include <functional>

class QObject;

namespace vv::desktop {

// Runs fn on the GUI thread later, in posting order, unless context has been
// deleted by then. Safe from any thread.
void PostToGui(QObject* context, std::function<void()> fn);

// Runs fn on the GUI thread and waits for it: at once when called there,
// else at most limit (false when the GUI thread did not get to it in time,
// for example because its event loop has already ended).
bool RunOnGuiAndWait(std::function<void()> fn, std::chrono::milliseconds limit);

}  // namespace vv::desktop
