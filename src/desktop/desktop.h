#pragma once
// The program on the desktop's session bus: one instance (org.brelmark.Mellorin, with the
// org.freedesktop.Application interface through which a second launch hands its file over), the
// MPRIS2 player (org.mpris.MediaPlayer2.mellorin, or .instance<pid> for an instance started
// beside it), and the files the desktop gives: the file argument, a second launch's, a drop.
// Without a session bus the program runs alone and silent; files and drops still open.
// UI thread only.

#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QDBusPendingCall>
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
    // Starts connecting to the session bus on a thread of its own: the UI thread has other work
    // while the bus answers (one started on demand takes milliseconds, a missing one as long).
    Desktop();
    ~Desktop() override;

    // Whether the session bus has answered, connected or not: handOver would not wait for it.
    bool busAnswered() const;
    // Whether no session bus is named (DBUS_SESSION_BUS_ADDRESS unset, no $XDG_RUNTIME_DIR/bus), so
    // that the D-Bus library starts one for the display, or finds it cannot: milliseconds before
    // the answer, where a named bus answers at once.
    static bool busStartsOnDemand();

    // With another instance running and no --new-instance: hands it the file (or asks it to come
    // to the front) and returns true, and this process has nothing more to do. Otherwise takes
    // the instance name, asks for the player's (settleNames has the answer) and keeps the file
    // for the main window. Answers within a few seconds even when the running instance does not.
    bool handOver(const CommandLine& line);

    // Waits for the bus's answer about the player's name, and takes the .instance<pid> one where
    // another process holds it: once the splash is shown, so that its round trip is not before
    // it. attach and the destructor settle it too.
    void settleNames();

    // The main window is shown: the player follows its media control, drag and drop is on, and
    // the file waiting is opened.
    void attach(Form1* window);

    // A file from the desktop: opened now, or once the main window is shown; played once open
    // where the sender asks.
    void open(const std::filesystem::path& hostFile, bool play = false);
    // Brings the program's window (the splash while it stands) to the front.
    void raiseWindows();

private:
    // Owns the instance name and asks for the player's; false when another process holds the
    // instance name.
    bool takeNames(bool newInstance);
    bool own(const QString& name);

    std::future<QDBusConnection> connecting_;
    QDBusConnection bus_{QString()};  // not connected until handOver has the answer
    std::unique_ptr<MprisPlayer> player_;
    QPointer<Form1> window_;
    struct Handed {
        std::filesystem::path file;
        bool play = false;
    };
    std::optional<Handed> waiting_;
    std::optional<QDBusPendingCall> playerName_;  // the player's RequestName, until settled
    QStringList owned_;  // the bus names this process holds, given back when it goes
};

}  // namespace desktop
