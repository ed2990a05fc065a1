// Mellorin: the forms run time starts the program with its start-up window, frmSplash, and runs
// event procedures until a window ends the program.

#include <QApplication>
#include <QPointer>

#include "forms/error_boundary.h"
#include "shell/splash_window.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    forms::setReportTitle("Mellorin");

    new frmSplash();
    const int status = QApplication::exec();

    // Unload every window still loaded, while the application is whole; child windows go with
    // their owners.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) windows << window;
    for (const QPointer<QWidget>& window : windows) delete window.data();
    return status;
}
