// Mellorin: the forms run time starts the program with its start-up window, frmSplash, and runs
// event procedures until a window ends the program.

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QPointer>

#include "forms/error_boundary.h"
#include "shell/ending.h"
#include "shell/splash_window.h"
#include "shell/startup.h"

int main(int argc, char* argv[])
{
    if (const auto problem = shell::missingDisplay(shell::processEnvironment(), argc, argv)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    std::unique_ptr<QApplication> application;
    {
        const shell::FatalDisplayGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Lets Wayland compositors match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brelmark.Mellorin"));
    forms::setReportTitle("Mellorin");

    new frmSplash();
    // A signal ends the program as closing its window does; whatever is stuck, in time.
    shell::guardEnding([] {
        QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    const int status = QApplication::exec();
    shell::endWithinBound(status);

    // Unload every window still loaded, while the application is whole; child windows go with
    // their owners.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) windows << window;
    for (const QPointer<QWidget>& window : windows) delete window.data();
    shell::finishEnding(status);
    return status;
}
