// bench_desktop_input: how long the window stops answering while the desktop hands it hostile
// input, in the main window hosting the real media control (SDL's dummy driver unless
// SDL_AUDIODRIVER says otherwise) and the MPRIS2 player on a session bus of its own (it starts
// itself under dbus-run-session): a report of a 1 MB text in the real message box (closed once
// shown), a drop of a 1 MB file: URI, and floods of 10,000 Seek, SetPosition and Play/Stop calls
// sent by a second connection in 0.4 s while a 10 s WAV plays. The window's answer is
// a 5 ms heartbeat timer on its thread: the longest gap between two of its ticks is the longest
// the window was held. For the floods, also the time from the last call sent to the answer of a
// Position read sent after it. Prints one JSON object per line.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusArgument>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sndfile.h>

#include "automation/runtime_error.h"
#include "desktop/desktop.h"
#include "forms/control_site.h"
#include "forms/error_boundary.h"
#include "hostfs/drives.h"
#include "private_bus.h"
#include "shell/main_window.h"
#include "sound_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.mellorin");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr int kFloodCalls = 10000;
constexpr int kFloodMs = 400;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void print(const std::string& name, double value, const std::string& work)
{
    std::printf("{\"name\": \"%s\", \"unit\": \"ms\", \"value\": %.1f, \"work\": \"%s\"}\n", name.c_str(), value,
                work.c_str());
    std::fflush(stdout);
}

// The longest gap between two ticks of a 5 ms timer on the UI thread, less the 5 ms.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            longest_ = std::max(longest_, msBetween(last_, now) - kTickMs);
            last_ = now;
        });
    }
    void restart()
    {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start(kTickMs);
    }
    double longestMs() const { return std::max(0.0, longest_); }

private:
    static constexpr int kTickMs = 5;
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

// Closes the report's message box as soon as it is shown, as a user would who reads it.
void closeBoxesAsShown()
{
    auto* closer = new QTimer;
    QObject::connect(closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible())
            box->done(QMessageBox::Ok);
    });
    closer->start(10);
}

// calls: the messages the flood sends, built ahead. On a thread and connection of its own, as
// another program sends them; returns the ms the sending took and the ms from the last to the
// answer of a Position read sent after it.
std::pair<double, double> flood(const std::vector<QDBusMessage>& calls)
{
    double sending = 0, answer = -1;
    std::atomic<bool> done{false};
    std::thread client([&] {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("flood"));
            const Clock::time_point start = Clock::now();
            // Paced: kFloodCalls in kFloodMs, a few each tenth of a millisecond.
            for (std::size_t i = 0; i < calls.size(); ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * kFloodMs * 1000 / calls.size()));
                bus.send(calls[i]);
            }
            const Clock::time_point last = Clock::now();
            sending = msBetween(start, last);
            QDBusMessage read = QDBusMessage::createMethodCall(
                kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            read << kPlayer << QStringLiteral("Position");
            const QDBusMessage reply = bus.call(read, QDBus::Block, 120000);
            if (reply.type() == QDBusMessage::ReplyMessage) answer = msBetween(last, Clock::now());
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("flood"));
        done = true;
    });
    // The window's thread serves the calls meanwhile.
    while (!done) QTest::qWait(5);
    client.join();
    return {sending, answer};
}

QDBusMessage playerCall(const QString& method, const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kPlayer, method);
    call.setArguments(args);
    return call;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::enterPrivateBus(argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);
    testsupport::TempDir root;
    const fs::path tone = root / "tone.wav";
    testsupport::writeSound(tone, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 10, 2, 44100, 440));

    Form1 window;
    desktop::Desktop desktop;
    if (desktop.handOver({})) {
        std::fprintf(stderr, "bench_desktop_input: another player holds the bus name\n");
        return 1;
    }
    window.show();
    desktop.attach(&window);
    auto* file = window.findChild<QLabel*>(QStringLiteral("lblfile"));
    Heartbeat heartbeat;
    closeBoxesAsShown();

    // A report of a 1 MB text, in the message box the program shows.
    {
        const std::string text(1 << 20, 'x');
        heartbeat.restart();
        QTimer::singleShot(0, [&] {
            static const char procedure = 0;
            forms::runEventProcedure(&procedure, [&] {
                throw automation::RuntimeError(automation::err::FileNotFound, "File not found: c:\\" + text);
            });
        });
        QTest::qWait(200);
        print("report_1mb_text_longest_stall", heartbeat.longestMs(),
              "a report of error 53 naming a 1 MB path, in the real message box, closed once shown");
    }
    // A drop of a 1 MB file: URI onto the window.
    {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), "file:///" + QByteArray(1 << 20, 'y') + "\r\n");
        heartbeat.restart();
        QTimer::singleShot(0, [&] {
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&window, &enter);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&window, &drop);
        });
        QTest::qWait(500);
        print("drop_1mb_uri_longest_stall", heartbeat.longestMs(),
              "a drop of a file: URI of 1 MB onto the main window, its report closed once shown");
    }

    // The floods, while the tone plays.
    window.openFromDesktop(tone, true);
    const QString shown = QString::fromStdString(hostfs::hostDrives().toDrivePath(tone));
    if (!QTest::qWaitFor([&] { return file->text() == shown; }, 5000)) {
        std::fprintf(stderr, "bench_desktop_input: the tone did not open\n");
        return 1;
    }
    QTest::qWait(300);
    struct Flood {
        const char* name;
        std::function<QDBusMessage(int)> call;
    };
    const std::vector<Flood> floods{
        {"seek", [](int i) { return playerCall(QStringLiteral("Seek"), {qlonglong(i % 2 ? 1000000 : -1000000)}); }},
        {"set_position",
         [](int i) {
             return playerCall(QStringLiteral("SetPosition"),
                               {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/brelmark/Mellorin/track/1"))),
                                qlonglong((i % 9) * 1000000)});
         }},
        {"play_stop", [](int i) { return playerCall(i % 2 ? QStringLiteral("Stop") : QStringLiteral("Play")); }},
    };
    for (const Flood& f : floods) {
        std::vector<QDBusMessage> calls;
        for (int i = 0; i < kFloodCalls; ++i) calls.push_back(f.call(i));
        heartbeat.restart();
        const auto [sending, answer] = flood(calls);
        const std::string work = std::to_string(kFloodCalls) + " " + f.name + " calls sent in " +
                                 std::to_string(int(sending)) + " ms while a 10 s WAV plays";
        print(std::string("flood_") + f.name + "_answer_after_last", answer,
              work + "; from the last call sent to the answer of a Position read sent after it");
        print(std::string("flood_") + f.name + "_longest_stall", heartbeat.longestMs(), work);
        QDBusConnection::sessionBus().call(playerCall(QStringLiteral("Play")), QDBus::NoBlock);
        QTest::qWait(300);
    }
    return 0;
}
