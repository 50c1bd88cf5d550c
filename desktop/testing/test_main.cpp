// The desktop tests share one QApplication (on the virtual display that the
// test command starts), with the window process's rendering settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>

#include "software_rendering.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::signal(SIGPIPE, SIG_IGN);  // as both programs do: a socket's peer may go
  vv::desktop::UseSoftwareRendering();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
