// main() of the test executables with widgets. Each runs in a fresh working directory of its own,
// so that the lists show a directory the tests control; test discovery runs this too, so the
// offscreen platform and SDL's dummy driver are the defaults here as well as under ctest.

#include "qt_tests.h"

int main(int argc, char** argv) { return runQtTests(argc, argv); }
