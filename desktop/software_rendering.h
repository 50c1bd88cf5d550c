#pragma once
#include <initializer_list>

namespace vv::desktop {

// Draws the window without OpenGL: the web engine rasterises the page on the
// CPU and Qt Quick composes it in software. The window is a small form that
// rarely changes, and a GL context (on machines without a GPU driver, Mesa's
// llvmpipe with all of LLVM) and the web engine's GPU process cost the most
// memory in the program. Settings the user made in the environment win.
// Call before the QApplication is created.
void UseSoftwareRendering();

// Adds flag to the web engine's command line (QTWEBENGINE_CHROMIUM_FLAGS)
// unless the environment already gives one of unlessGiven.
void AddChromiumFlag(const char* flag, std::initializer_list<const char*> unlessGiven);

}  // namespace vv::desktop
