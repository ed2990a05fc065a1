#pragma once
// A window built straight on QWidget is a "filler" to a screen reader, as any plain widget is.
// The forms' windows are windows: role frame over AT-SPI, named by their title.

#include "platform_export.h"

namespace forms {

// Every top-level window of a class derived directly from QWidget then presents itself as a
// window; idempotent.
PLATFORM_EXPORT void presentWindowsAsWindows();

}  // namespace forms
