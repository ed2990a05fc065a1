#pragma once
// Settings for Qt's platform plugins, made before the application opens the display.

namespace shell {

// Call before the QApplication is made. On X11 the windows' pictures go to the server over
// the connection instead of through shared memory.
void chooseDisplayOptions();

}  // namespace shell
