#include "shell/ending.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "forms/lists.h"

namespace shell {
namespace {

std::atomic<int> endingSignal{0};
std::function<void()> firstStep;  // UI thread
std::atomic<bool> guarded{false};
std::atomic<bool> watchdogArmed{false};
int signalPipe[2] = {-1, -1};

// Dies by the signal that asked for the end, or exits with status; no destructors run, and no
// stream is flushed: a thread blocked in a read holds its stream's lock (FluidSynth reads the
// SoundFont through stdio), and the program writes no files of its own.
[[noreturn]] void endNow(int status)
{
    if (const int signal = endingSignal.load()) {
        ::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
    }
    std::_Exit(status);
}

void onSignal(int signal)
{
    endingSignal.store(signal);
    const char byte = static_cast<char>(signal);
    // Async-signal-safe; a full pipe already holds a request to end.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Once guardEnding has run: the process ends with status (or by the signal that asked for the
// end) no later than kEndBound from now. Only the first call counts. Before, it does nothing,
// so that a test may end a window in its own process.
void endWithinBound(int status)
{
    if (!guarded.load() || watchdogArmed.exchange(true)) return;
    try {
        std::thread([status] {
            std::this_thread::sleep_for(kEndBound);
            endNow(status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the end goes on unguarded, as it would without a bound.
        watchdogArmed.store(false);
    }
}

}  // namespace

void beginEnding(int status)
{
    if (const auto step = std::exchange(firstStep, nullptr)) step();
    endWithinBound(status);
}

void guardEnding(std::function<void()> first, std::function<void()> end)
{
    firstStep = std::move(first);
    guarded.store(true);
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("mellorin: signal pipe");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, end = std::move(end)] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {}
        notifier->setEnabled(false);
        beginEnding(128 + endingSignal.load());
        end();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void finishEnding(int status)
{
    if (endingSignal.load() != 0 || forms::foldersBeingRead() > 0) endNow(status);
}

}  // namespace shell
