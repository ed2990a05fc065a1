// Shows the splash and the main window on the current platform (offscreen by default) and
// writes each to a PNG file: <folder>/mellorin-splash.png and <folder>/mellorin-main.png.
// Usage: app_screenshots [folder], default /tmp. The main window hosts the real media control
// from the build's controls folder.

#include <iostream>

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include "forms/control_site.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"

namespace {

bool save(QWidget* window, const QString& file)
{
    const bool saved = window->grab().save(file);
    std::cout << (saved ? "wrote " : "could not write ") << file.toStdString() << '\n';
    return saved;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);

    auto* splash = new frmSplash();
    QApplication::processEvents();
    bool saved = save(splash, folder + QStringLiteral("/mellorin-splash.png"));
    delete splash;

    Form1 form;
    form.show();
    QApplication::processEvents();
    saved = save(&form, folder + QStringLiteral("/mellorin-main.png")) && saved;
    return saved ? 0 : 1;
}
