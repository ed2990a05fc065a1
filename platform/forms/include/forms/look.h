#pragma once
// How a control looks whatever the window it sits on.

class QWidget;

#include "platform_export.h"

namespace forms {

// The widget looks as the platform draws that kind of widget, whatever its window's colours:
// every role of the platform's palette is set on it, so nothing is taken from the parent.
// Opaque, so that a control stays readable on a black window.
PLATFORM_EXPORT void usePlatformLook(QWidget* widget);

}  // namespace forms
