// What main() of the test executables with widgets runs. Each runs in a fresh working directory
// of its own, so that the lists show a directory the tests control; test discovery runs this too,
// so the offscreen platform and SDL's dummy driver are the defaults here as well as under ctest.

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>

#include "sound_files.h"
#include "qt_tests.h"
#include "test_environment.h"

int testsupport::runQtTests(int argc, char** argv)
{
    testsupport::isolateFromTheMachine();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    int status = 0;
    {
        testsupport::TempDir workingDirectory;
        std::filesystem::current_path(workingDirectory.path());
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        status = RUN_ALL_TESTS();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
    }
    return status;
}
