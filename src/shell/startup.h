#pragma once
// The program's start and end, in order, in one place: what the command line asks, the display,
// the application, whether another instance runs (a second launch hands its file over and ends),
// the splash and only what it needs, then the rest of the desktop, the event loop and the end.

#include <future>
#include <memory>
#include <optional>

#include <QImage>

class QApplication;

namespace desktop {
class Desktop;
struct CommandLine;
}  // namespace desktop

namespace shell {

class Startup {
public:
    // argc and argv are main's: the application keeps them and takes Qt's own options from them.
    Startup(int& argc, char** argv);
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // Runs the program to its end; the process's exit status.
    int run();

private:
    // The first instance: the splash, the desktop's ways in, the event loop, the end.
    int runProgram();
    // Unloads every window still loaded, while the application is whole, and ends the process
    // in time whatever still waits.
    void end(int status);

    int& argc_;
    char** argv_;
    std::future<void> fontSetUp_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<desktop::Desktop> desktop_;
    std::future<QImage> logo_;
};

}  // namespace shell
