// The program itself, ended while something it reads does not answer: a folder it lists, or the
// SoundFont the media control loads. Exit, SIGTERM and SIGHUP end it within a second all the
// same, and it leaves the session bus (a bus of the test's own) first. The program runs with the real media control, on
// a display of the test's own (Xvfb), where the test clicks Exit as a user does or sends the signal once the main
// window shows.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sndfile.h>

#include "shell_output.h"
#include "sound_files.h"
#include "stall_mount.h"
#include "test_environment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// An X server of the test's own; 96 dpi, so that the window's designed places are pixels / 15.
class OwnDisplay {
public:
    // Xvfb picks a free display number; one taken by another server meanwhile fails it, and
    // it is tried again.
    OwnDisplay()
    {
        for (int tries = 0; tries < 5 && name_.empty(); ++tries) start();
    }
    ~OwnDisplay()
    {
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    void start()
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        server_ = ::fork();
        if (server_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-dpi", "96", "-nolisten",
                     "tcp", nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(ready[0], &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || c == '\n') break;
            number += c;
        }
        ::close(ready[0]);
        if (!number.empty()) {
            name_ = ":" + number;
            return;
        }
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    pid_t server_ = -1;
    std::string name_;
};

// A session bus of the test's own (dbus-daemon), for the program and the test to meet on.
class OwnBus {
public:
    OwnBus()
    {
        std::FILE* said = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!said) return;
        char line[512];
        if (std::fgets(line, sizeof line, said)) address_ = std::string(line, std::strcspn(line, "\n"));
        if (std::fgets(line, sizeof line, said)) daemon_ = static_cast<pid_t>(std::atoi(line));
        ::pclose(said);
    }
    ~OwnBus()
    {
        if (daemon_ > 0) ::kill(daemon_, SIGTERM);
    }
    const std::string& address() const { return address_; }

    // Whether some connection holds name.
    bool owned(const std::string& name) const
    {
        return ask("NameHasOwner string:" + name).find("boolean true") != std::string::npos;
    }
    // The unique names of the connections that hold name and wait in its queue, in its order.
    std::vector<std::string> queue(const std::string& name) const
    {
        std::vector<std::string> names;
        const std::string reply = ask("ListQueuedOwners string:" + name);
        for (std::size_t at = reply.find("\":"); at != std::string::npos; at = reply.find("\":", at + 1))
            names.push_back(reply.substr(at + 1, reply.find('"', at + 1) - at - 1));
        return names;
    }

    // The unique name of the connection that holds name, "" when none does.
    std::string owner(const std::string& name) const
    {
        const std::string reply = ask("GetNameOwner string:" + name);
        const std::size_t at = reply.find("string \"");
        if (at == std::string::npos) return {};
        const std::size_t from = at + 8;
        return reply.substr(from, reply.find('"', from) - from);
    }

private:
    std::string ask(const std::string& call) const
    {
        return testsupport::shellOutput("dbus-send --bus='" + address_ +
                                        "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                        "org.freedesktop.DBus." +
                                        call + " 2>&1");
    }

    std::string address_;
    pid_t daemon_ = -1;
};

// What a shell command prints, run with DISPLAY set to display.
std::string output(const std::string& display, const std::string& command)
{
    return testsupport::shellOutput("DISPLAY=" + display + " " + command);
}

// The X id of the main window once it shows, "" if it does not within timeout. xdotool gives
// up on a window that goes while it looks (the splash), so it looks again.
std::string mainWindow(const std::string& display, std::chrono::milliseconds timeout)
{
    const auto until = Clock::now() + timeout;
    for (;;) {
        const std::string found =
            output(display, "xdotool search --onlyvisible --name '^Brelmark Mellorin 1.0$' 2>/dev/null");
        if (!found.empty()) return found.substr(0, found.find('\n'));
        if (Clock::now() > until) return {};
        std::this_thread::sleep_for(100ms);
    }
}

// Whether process pid has ended: its main thread has exited. A thread of it blocked in a call
// that a FUSE daemon holds cannot be killed until the daemon answers, so the kernel keeps the
// process, a zombie, till then; nothing of the program runs any more.
bool hasExited(pid_t pid)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return true;
    char state = '?';
    const int read = std::fscanf(stat, "%*d (%*[^)]) %c", &state);
    std::fclose(stat);
    return read != 1 || state == 'Z' || state == 'X';
}

// The program, started in a working directory with variables added to the test's environment.
// Whatever it waits on in stall is let go before the program is reaped.
class Program {
public:
    Program(const fs::path& workingDirectory, const std::vector<std::string>& variables, testsupport::StallMount& stall)
        : stall_(stall)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
            for (const std::string& variable : variables) ::putenv(const_cast<char*>(variable.c_str()));
            ::execl(MELLORIN_PROGRAM, "mellorin", nullptr);
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        reap();
    }
    pid_t pid() const { return pid_; }

    // Waits up to timeout for the program to end; whether it did.
    bool waitForEnd(std::chrono::milliseconds timeout)
    {
        const auto until = Clock::now() + timeout;
        while (!hasExited(pid_)) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Lets the stalled calls go, and returns the ended program's wait status.
    int reap()
    {
        stall_.release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    testsupport::StallMount& stall_;
    pid_t pid_ = -1;
};

// Runs the program once more, with variables, and waits up to 10 s for it to end: its wait
// status, or -1 when it had not ended by then.
int launch(const std::vector<std::string>& variables)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const std::string& variable : variables) ::putenv(const_cast<char*>(variable.c_str()));
        ::execl(MELLORIN_PROGRAM, "mellorin", nullptr);
        ::_exit(127);
    }
    int status = 0;
    for (const auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

enum class Stuck { FolderRead, SoundFontRead, PlayingRead };
enum class Ending { ExitButton, Sigterm, Sighup };

struct Case {
    const char* name;
    Stuck stuck;
    Ending ending;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StalledProgram : public ::testing::TestWithParam<Case> {};

}  // namespace

// Ended, the program holds no name on the bus and no connection to it, though its process
// stays while the call stuck in the file system holds it; a new launch starts a program of its
// own at once, as with no other running.
TEST_P(StalledProgram, EndsWithinASecondAndLeavesTheBusFirst)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    const Case& c = GetParam();
    testsupport::TempDir backing, root, elsewhere;
    fs::create_directories(backing / "slow");
    testsupport::writeText(backing / "slow" / "a.wav", "x");
    fs::create_directories(backing / "sounds");
    fs::copy_file(testsupport::soundFontInUse(), backing / "sounds" / "font.sf2");
    testsupport::StallMount stall(backing.path(), root / "mnt");

    std::vector<std::string> variables;
    fs::path workingDirectory = elsewhere.path();
    const char* blockedOp = "readdir";
    if (c.stuck == Stuck::FolderRead) {
        // The program starts in a folder whose entries never come.
        stall.block("readdir", "/slow");
        workingDirectory = stall.path() / "slow";
    } else if (c.stuck == Stuck::SoundFontRead) {
        stall.block("read", "/sounds");
        variables.push_back("MELLORIN_SOUNDFONT=" + (stall.path() / "sounds" / "font.sf2").string());
        blockedOp = "read";
    } else {
        // The program starts in the folder of the file it will play; its reads stop answering
        // once it plays.
        testsupport::writeSound(backing / "sounds" / "long.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                                testsupport::sine(44100 * 20, 2, 44100, 440));
        workingDirectory = stall.path() / "sounds";
        blockedOp = nullptr;
    }
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    variables.push_back("DISPLAY=" + display.name());
    variables.push_back("QT_QPA_PLATFORM=xcb");
    OwnBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());

    Program program(workingDirectory, variables, stall);
    // The main window comes after the five seconds of the splash; by then what it reads waits.
    if (blockedOp) {
        ASSERT_TRUE(stall.waitUntilBlocked(blockedOp, 15s)) << "the program never read " << blockedOp;
    }
    const std::string window = mainWindow(display.name(), 15s);
    ASSERT_FALSE(window.empty()) << "the main window did not show";
    if (c.stuck == Stuck::PlayingRead) {
        // As a user: "All Sound Files" in Combo1 (2280, 2880 twips), the first file of Filelist
        // (2280, 0), then Play, the first button of MciMidi (4800, 120).
        auto click = [&](int x, int y) {
            output(display.name(), "xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                                       std::to_string(y) + " click 1");
        };
        click(200, 202);
        output(display.name(), "xdotool key Down Down Down Down");
        std::this_thread::sleep_for(300ms);
        click(200, 8);
        std::this_thread::sleep_for(500ms);
        click(330, 20);
        std::this_thread::sleep_for(500ms);
        stall.block("read", "/sounds");
        ASSERT_TRUE(stall.waitUntilBlocked("read", 5s)) << "the program did not play the file";
    }
    const std::string connection = bus.owner("org.brelmark.Mellorin");
    ASSERT_FALSE(connection.empty()) << "the program is not on the bus";
    const Clock::time_point asked = Clock::now();
    if (c.ending == Ending::ExitButton)
        // The Exit button's middle: 120, 2760, 2055 x 495 twips at 15 twips a pixel.
        output(display.name(), "xdotool mousemove --window " + window + " 76 200 click 1");
    else
        ::kill(program.pid(), c.ending == Ending::Sigterm ? SIGTERM : SIGHUP);
    const bool ended = program.waitForEnd(3s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    ASSERT_TRUE(ended) << "the program did not end";
    std::printf("%s: ended in %lld ms\n", c.name, static_cast<long long>(took.count()));
    EXPECT_LT(took, 1000ms);
    // Still held, as the process is: else the case tests nothing.
    EXPECT_GT(stall.blocked(blockedOp ? blockedOp : "read"), 0) << "no call waits in the file system any more";
    for (const char* name : {"org.brelmark.Mellorin", "org.mpris.MediaPlayer2.mellorin"}) {
        EXPECT_FALSE(bus.owned(name)) << name << " is still held by the program that has gone";
    }
    EXPECT_FALSE(bus.owned(connection)) << "the connection that held them is still open";

    Program next(elsewhere.path(), variables, stall);
    const auto started = Clock::now();
    std::string holder;
    while (((holder = bus.owner("org.brelmark.Mellorin")).empty() || holder == connection) &&
           Clock::now() - started < 3s)
        std::this_thread::sleep_for(10ms);
    const auto owned = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    std::printf("%s: a new launch held the instance name after %lld ms\n", c.name,
                static_cast<long long>(owned.count()));
    EXPECT_FALSE(holder.empty() || holder == connection) << "the new launch did not start a program of its own";
    EXPECT_FALSE(next.waitForEnd(0ms)) << "the new launch ended: it handed over to the program that has gone";
    const int status = program.reap();
    if (c.ending == Ending::ExitButton) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
        const int signal = c.ending == Ending::Sigterm ? SIGTERM : SIGHUP;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    }
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledProgram,
                         ::testing::Values(Case{"ExitWhileAFolderReadIsBlocked", Stuck::FolderRead, Ending::ExitButton},
                                           Case{"SigtermWhileAFolderReadIsBlocked", Stuck::FolderRead, Ending::Sigterm},
                                           Case{"SighupWhileAFolderReadIsBlocked", Stuck::FolderRead, Ending::Sighup},
                                           Case{"ExitWhileTheSoundFontLoads", Stuck::SoundFontRead, Ending::ExitButton},
                                           Case{"SigtermWhileTheSoundFontLoads", Stuck::SoundFontRead, Ending::Sigterm},
                                           Case{"ExitWhileAPlayingFilesReadIsBlocked", Stuck::PlayingRead,
                                                Ending::ExitButton}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed while a folder read is stuck, the program has ended, but the kernel keeps its process,
// and with it its connection and bus names, till the file system answers. A new launch runs as
// the program all the same, next in the queue for the instance name, and is handed what later
// launches bring.
TEST(StalledProgramKilled, ANewLaunchRunsAndIsHandedOverToBesideWhatTheKernelKeeps)
{
    if (const std::string why = testsupport::whyNoStallMount(); !why.empty()) GTEST_SKIP() << why;
    testsupport::TempDir backing, root, elsewhere;
    fs::create_directories(backing / "slow");
    testsupport::StallMount stall(backing.path(), root / "mnt");
    stall.block("readdir", "/slow");
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    OwnBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    const std::vector<std::string> variables{"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb",
                                             "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};

    Program killed(stall.path() / "slow", variables, stall);
    ASSERT_TRUE(stall.waitUntilBlocked("readdir", 15s)) << "the program never listed its folder";
    const std::string gone = bus.owner("org.brelmark.Mellorin");
    ASSERT_FALSE(gone.empty()) << "the program is not on the bus";
    ::kill(killed.pid(), SIGKILL);
    ASSERT_TRUE(killed.waitForEnd(3s)) << "the program did not end";
    ASSERT_EQ(bus.owner("org.brelmark.Mellorin"), gone) << "the case tests nothing: the name went with the process";

    Program next(elsewhere.path(), variables, stall);
    const auto started = Clock::now();
    while (bus.queue("org.brelmark.Mellorin").size() < 2 && Clock::now() - started < 5s)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bus.queue("org.brelmark.Mellorin").size(), 2u) << "the new launch did not wait for the name";
    EXPECT_FALSE(next.waitForEnd(0ms)) << "the new launch ended: it handed over to the program that has ended";

    const auto asked = Clock::now();
    const int status = launch(variables);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    std::printf("a launch beside the ended program was answered in %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ": not handed to the new launch";
}
