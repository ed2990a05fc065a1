#include "shell/startup.h"

#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QPointer>

#include "desktop/command_line.h"
#include "desktop/desktop.h"
#include "forms/error_boundary.h"
#include "shell/display_checks.h"
#include "shell/ending.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"

namespace shell {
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

Startup::Startup(int& argc, char** argv) : argc_(argc), argv_(argv) {}

Startup::~Startup()
{
    // The bus's users before the application.
    desktop_.reset();
}

int Startup::run()
{
    // Answered without a display.
    if (desktop::asksHelpOrVersion(argumentsOf(argc_, argv_))) {
        const QCoreApplication application(argc_, argv_);
        return answer(desktop::readCommandLine(argumentsOf(argc_, argv_)));
    }
    if (const auto problem = missingDisplay(processEnvironment(), argc_, argv_)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 1;
    }
    {
        const FatalDisplayGuard guard;
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    QApplication::setApplicationName(QStringLiteral("Mellorin"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // Lets Wayland compositors match the windows to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.brelmark.Mellorin"));

    // Qt's own options are gone from argv by now.
    const desktop::CommandLine line = desktop::readCommandLine(argumentsOf(argc_, argv_));
    if (line.ask != desktop::CommandLine::Ask::Run) return answer(line);

    // Whether another instance runs is the bus's answer, on a thread of its own; fontconfig's
    // set-up (its configuration and caches) and the logo's decode go on two more. The splash
    // waits for the bus's answer, and builds what shows no text while fontconfig is set up.
    // Nothing else is on its way: the player comes once it is shown. fontconfig's set-up does
    // not go beside the application's construction, which takes fontconfig's lock too:
    // measured, the construction then took 2.5 ms longer, all that the thread had saved.
    desktop_ = std::make_unique<desktop::Desktop>();
    fontSetUp_ = frmSplash::setUpFonts();
    logo_ = frmSplash::decodeLogo();
    if (const std::optional<int> status = desktop_->handOver(line)) return *status;
    return runProgram();
}

int Startup::runProgram()
{
    auto* splash = new frmSplash(logo_.get(), [this] { fontSetUp_.get(); });
    desktop::Desktop* desktop = desktop_.get();
    // The player once the splash is on its way to the screen.
    QMetaObject::invokeMethod(
        desktop, [desktop] { desktop->offerPlayer(); }, Qt::QueuedConnection);
    QObject::connect(splash, &frmSplash::mainWindowShown, desktop, &desktop::Desktop::attach);
    // Ending starts by leaving the bus; a signal ends the program as closing its window does,
    // whatever is stuck, in time.
    guardEnding([desktop] { desktop->leaveBus(); },
                [] {
                    QApplication::closeAllWindows();
                    QCoreApplication::exit(0);
                });
    const int status = QApplication::exec();
    end(status);
    return status;
}

void Startup::end(int status)
{
    beginEnding(status);
    // Child windows go with their owners.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) windows << window;
    for (const QPointer<QWidget>& window : windows) delete window.data();
    finishEnding(status);
}

}  // namespace shell
