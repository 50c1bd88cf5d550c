// The desktop tests share one QApplication (on the virtual display that the
// test command starts) and the page's URL scheme, registered before it.
#include <gtest/gtest.h>

#include <QApplication>

#include "software_rendering.h"
#include "web_scheme.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vv::desktop::RegisterScheme();
  vv::desktop::UseSoftwareRendering();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
