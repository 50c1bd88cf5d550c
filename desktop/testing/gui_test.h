#pragma once
// Test support for the Qt parts: waiting while the event loop runs, running
// script in a page, and the windows that the X server has.
#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vv::desktop::testing {

using namespace std::chrono_literals;

// Runs the event loop until pred() holds or the time is up; pred()'s last value.
inline bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The value of a script expression in the page; nullopt when it did not answer.
// The answer may come after the wait gave up (a page that is reloading answers
// late), so it lands in storage the callback shares, never in this frame.
inline std::optional<QVariant> Eval(QWebEnginePage& page, const QString& script,
                                    std::chrono::milliseconds limit = 10s) {
  auto out = std::make_shared<std::optional<QVariant>>();
  page.runJavaScript(script, [out](const QVariant& v) { *out = v; });
  PumpUntil([&] { return out->has_value(); }, limit);
  return *out;
}

// Starts a promise-returning expression and waits for it to settle; the
// settled value as JSON text ("error: …" when it was rejected).
inline std::optional<std::string> Await(QWebEnginePage& page, const QString& expression,
                                        std::chrono::milliseconds limit = 20s) {
  static int next = 0;
  QString slot = QString("window.__vvTest%1").arg(++next);
  Eval(page, QString("%1 = undefined; Promise.resolve(%2).then("
                     "v => { %1 = JSON.stringify(v === undefined ? null : v); },"
                     "e => { %1 = 'error: ' + (e && e.message || e); }); true")
                 .arg(slot, expression));
  std::optional<std::string> result;
  PumpUntil(
      [&] {
        auto v = Eval(page, slot, 2s);
        if (v && v->isValid() && !v->isNull()) result = v->toString().toStdString();
        return result.has_value();
      },
      limit);
  return result;
}

// The output of a shell command line.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Whether the X server shows a window of the program (class "vedadu-vevad")
// at least as wide as the main window's minimum: the main window is on screen.
inline bool ProgramWindowShown() {
  std::string tree = Capture("xwininfo -root -tree 2>/dev/null");
  for (size_t at = 0; (at = tree.find("(\"vedadu-vevad\" ", at)) != std::string::npos; ++at) {
    size_t line = tree.rfind('\n', at) + 1;
    size_t idStart = tree.find_first_not_of(' ', line);
    std::string id = tree.substr(idStart, tree.find(' ', idStart) - idStart);
    std::string info = Capture("xwininfo -id " + id + " 2>/dev/null");
    auto width = info.find("Width: ");
    if (width == std::string::npos || std::stoi(info.substr(width + 7)) < 880) continue;
    if (info.find("Map State: IsViewable") != std::string::npos) return true;
  }
  return false;
}

}  // namespace vv::desktop::testing
