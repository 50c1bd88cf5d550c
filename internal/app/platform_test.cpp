/*
 * Checks needsMove against a table of paths and expected answers. Only the text of the path is
 * examined, so none of these programs has to exist.
 */
#include "app/platform.h"

#include <gtest/gtest.h>

namespace vv::app {
namespace {

TEST(Platform, NeedsMoveForProgramsOnVolumesTranslocatedOrOnRemovableMedia) {
  struct Case {
    const char* path;
    bool needsMove;
  } cases[] = {
      {"/Volumes/Vedadu Vevad/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad", true},
      {"/private/var/folders/x/AppTranslocation/1234/d/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad", true},
      {"/media/usb/vedadu-vevad", true},
      {"/run/media/me/stick/vedadu-vevad", true},
      // Only at the start of the path, and only whole folder names.
      {"/home/me/Volumes/vedadu-vevad", false},
      {"/home/me/media/vedadu-vevad", false},
      {"/mediaplayer/vedadu-vevad", false},
      {"/Applications/Vedadu Vevad.app/Contents/MacOS/vedadu-vevad", false},
      {"/usr/bin/vedadu-vevad", false},
      {"", false},
  };
  // A wrong answer does not stop the loop, and the path is printed with it, so one run shows every
  // failing case.
  for (const auto& c : cases) EXPECT_EQ(needsMove(c.path), c.needsMove) << c.path;
}

}  // namespace
}  // namespace vv::app
