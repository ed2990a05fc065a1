// Mellorin: the forms run time starts the program with its start-up window, frmSplash, and runs
// event procedures until a window ends the program. Beside it the desktop's ways in: the command
// line, one instance and MPRIS2 on the session bus (src/desktop).

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "desktop/command_line.h"
#include "desktop/desktop.h"
#include "forms/error_boundary.h"
#include "shell/ending.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"
#include "shell/startup.h"

namespace {

std::vector<std::string> argumentsOf(int argc, char* argv[]) { return {argv, argv + argc}; }

// Prints what the command line asks for in place of the program; its exit status.
int answer(const desktop::CommandLine& line)
{
    const bool mistake = line.ask == desktop::CommandLine::Ask::Mistake;
    std::fputs(line.text.c_str(), mistake ? stderr : stdout);
    return mistake ? 2 : 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Answered without a display.
    if (desktop::asksHelpOrVersion(argumentsOf(argc, argv))) {
        const QCoreApplication application(argc, argv);
        return answer(desktop::readCommandLine(argumentsOf(argc, argv)));
    }
    if (const auto problem = shell::missingDisplay(shell::processEnvironment(), argc, argv)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    // The splash's slow parts (fontconfig's set-up, the logo's decode, the captions' fonts) go on
    // threads of their own, beside the session bus's answer to whether another instance runs.
    // Where the bus is started on demand (no address named) that answer takes milliseconds:
    // fontconfig is set up beside the QApplication's construction too, and the captions' fonts
    // load on this thread until the bus answers. A bus already running answers within a few
    // milliseconds; nothing goes beside the QApplication's construction then, so that a second
    // launch hands its file over without delay (a thread there costs it milliseconds: each
    // unmapping waits for the other processor). A second launch waits for those threads only
    // once the running instance has its file.
    const bool busStartsOnDemand = desktop::Desktop::busStartsOnDemand();
    std::future<void> fontSetUp;
    if (busStartsOnDemand) fontSetUp = frmSplash::setUpFonts();
    std::unique_ptr<QApplication> application;
    {
        const shell::FatalDisplayGuard guard;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Lets Wayland compositors match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brelmark.Mellorin"));

    // Qt's own options are gone from argv by now.
    const desktop::CommandLine line = desktop::readCommandLine(argumentsOf(argc, argv));
    if (line.ask != desktop::CommandLine::Ask::Run) return answer(line);
    desktop::Desktop desktop;
    if (!busStartsOnDemand) fontSetUp = frmSplash::setUpFonts();
    std::future<QImage> logo = frmSplash::decodeLogo();
    if (busStartsOnDemand) {
        fontSetUp.get();
        frmSplash::loadFonts([&desktop] { return desktop.busAnswered(); });
    }
    if (desktop.handOver(line)) return 0;
    // The first instance.
    if (fontSetUp.valid()) fontSetUp.get();

    auto* splash = new frmSplash(logo.get());
    desktop.settleNames();
    QObject::connect(splash, &frmSplash::mainWindowShown, &desktop, &desktop::Desktop::attach);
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
