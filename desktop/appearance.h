#pragma once
// The look of the native parts (tray menu, menu bar, dialogs): Fusion's
// light or dark palette, or the system's own look. Both processes apply the
// appearance the settings ask for. GUI thread only.
#include <QColor>

#include "app/shell.h"

namespace vv::desktop {

void ApplyAppearance(app::Appearance appearance);

// The page's own background for the palette now applied, shown until the
// page's first paint so that opening the window never flashes another colour.
QColor PageBackground();

}  // namespace vv::desktop
