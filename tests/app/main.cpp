// The window tests run on the offscreen platform, in a fresh working directory of their own, so
// that the lists show a directory the tests control. Form1's media control is the tests' own.

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>

#include "sound_files.h"
#include "test_control.h"

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::TempDir workingDirectory;
    std::filesystem::current_path(workingDirectory.path());

    QApplication app(argc, argv);
    TestMediaControl::registerClass();
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int status = RUN_ALL_TESTS();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    return status;
}
