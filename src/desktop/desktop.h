#pragma once
// The program on the desktop's session bus: one instance (org.brelmark.Mellorin, with the
// org.freedesktop.Application interface through which a second launch hands its file over), the
// MPRIS2 player (org.mpris.MediaPlayer2.mellorin, or .instance<pid> for an instance started
// beside it), and the files the desktop gives: the file argument, a second launch's, a drop.
// Without a session bus the program runs alone and silent; files and drops still open.
// UI thread only.
//
// The bus connection is the program's own (not Qt's shared one), so that ending can close it:
// the bus then gives up every name the program holds and answers a call already on its way to
// it with an error, even while the process itself cannot go (a thread held inside a file system
// that does not answer keeps it, and its open files, until the file system answers).

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "desktop/command_line.h"

class Form1;

namespace desktop {

class MprisPlayer;

class Desktop : public QObject {
    Q_OBJECT
public:
    // Starts connecting to the session bus and asking for the instance name on a thread of its
    // own: the UI thread has other work while the bus answers (one started on demand takes
    // milliseconds, a missing one as long).
    Desktop();
    ~Desktop() override;

    // With another instance running and no --new-instance: hands it the file (or asks it to come
    // to the front), and this process has nothing more to do: the exit status, 0 once the running
    // instance has answered. A running instance always answers at once. One that has gone (its
    // connection closed before the answer) leaves the name to this process, which waits in the
    // name's queue and then runs as the program; so does every process of it that has ended but
    // that the kernel keeps, with its connection, for a thread held in a file system that does
    // not answer (the next in the queue that runs is handed the file). One that runs, holds the
    // name and does not answer within kHandOverTimeoutMs gets nothing: this process says so and
    // ends with status 1, as only --new-instance starts a second program. Otherwise (the first
    // instance, --new-instance or no bus) nothing: this process is the program, and the file
    // waits for the main window.
    std::optional<int> handOver(const CommandLine& line);

    // The program's MPRIS player on the bus, under its name or the .instance<pid> one where
    // another process holds it. Once the splash is shown: the splash does not need it.
    void offerPlayer();

    // The main window is shown: the player follows its media control, drag and drop is on, and
    // the file waiting is opened.
    void attach(Form1* window);

    // A file from the desktop: opened now, or once the main window is shown; played once open
    // where the sender asks.
    void open(const std::filesystem::path& hostFile, bool play = false);
    // Brings the program's window (the splash while it stands) to the front.
    void raiseWindows();

    // The first step of ending: gives up every name this process holds, and
    // lets the connection go, so that a launch from now on starts a program of its own at once.
    // Waits only for the bus's answer to the release (kReleaseTimeoutMs at most). Nothing on the
    // bus answers afterwards; the connection closes once its last user, the player, has gone
    // (the next turn of the event loop, or with this object).
    void leaveBus();

    static constexpr int kHandOverTimeoutMs = 5000;
    static constexpr int kReleaseTimeoutMs = 250;

private:
    // What the connecting thread found: the connection (not connected without a bus), whether
    // it asked for the instance name (and holds it or waits in its queue), and whether it holds it.
    struct Answer {
        QDBusConnection bus{QString()};
        bool asked = false;
        bool instance = false;
    };
    // On the connecting thread: connects, puts instance on the bus and asks for the instance name.
    static Answer reach(QObject* instance);
    // The unique name of the first holder of the instance name, in the order of its queue, whose
    // process runs; "" where every one has ended.
    QString runningInstance();
    // Whether the instance running took the hand-over.
    bool handedOver(const CommandLine& line, const QString& running);

    QObject* instance_;  // org.freedesktop.Application's object, on the bus before the name
    std::future<Answer> connecting_;
    QDBusConnection bus_{QString()};  // not connected until handOver has the answer
    MprisPlayer* player_ = nullptr;   // a child
    QPointer<Form1> window_;
    struct Handed {
        std::filesystem::path file;
        bool play = false;
    };
    std::optional<Handed> waiting_;
    QStringList owned_;  // the bus names this process holds, given back when it goes
};

}  // namespace desktop
