// main() of the test executables with widgets.

#include "qt_tests.h"

int main(int argc, char** argv) { return testsupport::runQtTests(argc, argv); }
