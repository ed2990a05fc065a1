// main() of the tests over stallfs: a mount namespace of their own before any thread starts,
// then as every test executable with widgets (qt_test_main.cpp).

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>

#include "sound_files.h"
#include "private_mounts.h"
#include "stall_mount.h"
#include "test_environment.h"

int main(int argc, char** argv)
{
    testsupport::enterPrivateMounts();
    testsupport::isolateFromTheMachine();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    int status = 0;
    {
        testsupport::TempDir workingDirectory;
        std::filesystem::current_path(workingDirectory.path());
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
    }
    return status;
}
