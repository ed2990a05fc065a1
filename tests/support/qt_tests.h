#pragma once
// What the mains of the test executables with widgets do once the process is ready: a fresh
// working directory of its own, the offscreen platform and SDL's dummy driver as defaults,
// then the tests.

int runQtTests(int argc, char** argv);
