// Mellorin: the forms run time starts the program with its start-up window, frmSplash, and runs
// event procedures until a window ends the program. Beside it the desktop's ways in: the command
// line, one instance and MPRIS2 on the session bus (src/desktop). The order of it all is
// shell::Startup's.

#include "shell/startup.h"

int main(int argc, char* argv[]) { return shell::Startup(argc, argv).run(); }
