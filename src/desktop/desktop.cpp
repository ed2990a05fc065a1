#include "desktop/desktop.h"

#include <cstdio>
#include <string>
#include <utility>

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QWidget>

#include "desktop/application_adaptor.h"
#include "desktop/bus_answer.h"
#include "desktop/handed_file.h"
#include "desktop/mpris_player.h"
#include "shell/main_window.h"

namespace desktop {
namespace {

constexpr const char* kPlayerName = "org.mpris.MediaPlayer2.mellorin";
// RequestName's flag and answers, as the bus defines them: the name or an error at once, never a
// place in its queue; this process owns it now, waits in its queue, or owned it already.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kInQueue = 2;
constexpr uint kAlreadyOwner = 4;

QDBusMessage busCall(const char* method, const QString& name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    call << name;
    return call;
}

// RequestName's answer for name with flags; 0 where the call failed. Any thread.
uint requestName(QDBusConnection& bus, const QString& name, uint flags)
{
    const QDBusMessage reply = bus.call(busCall("RequestName", name) << flags);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    return reply.arguments().front().toUInt();
}

bool holds(uint answer) { return answer == kPrimaryOwner || answer == kAlreadyOwner; }

// Asks for name, never queued; whether this connection holds it now. Any thread.
bool own(QDBusConnection& bus, const QString& name) { return holds(requestName(bus, name, kDoNotQueue)); }

// Asks for the instance name, in the queue for it where another connection holds it; whether
// this connection holds it now or waits in its queue. Any thread.
bool queueFor(QDBusConnection& bus, const QString& name, bool& holding)
{
    const uint answer = requestName(bus, name, 0);
    holding = holds(answer);
    return holding || answer == kInQueue;
}

// Whether process pid has ended: its main thread has exited, and the kernel keeps the process
// only for a thread held in a call it cannot end (one a file system that does not answer
// holds), with its open files, its bus connection among them. A process this one cannot see (in
// another pid namespace) is taken to run.
bool ended(uint pid)
{
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat) return false;
    char state = '?';
    const int read = std::fscanf(stat, "%*d (%*[^)]) %c", &state);
    std::fclose(stat);
    return read == 1 && (state == 'Z' || state == 'X');
}

// Whether a session bus is named: DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus.
bool busNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

Desktop::Desktop() : instance_(new QObject(this))
{
    // Whole before the connecting thread puts it on the bus.
    new ApplicationAdaptor(instance_, *this);
    connecting_ = std::async(std::launch::async, [instance = instance_] { return reach(instance); });
}

Desktop::~Desktop() { leaveBus(); }

Desktop::Answer Desktop::reach(QObject* instance)
{
    // Where no bus is named, the D-Bus library starts one for the display, or finds it cannot,
    // in milliseconds: Qt's own connection (the accessibility bridge makes it with the
    // application) has tried already, and says whether there is one, so that a connection of
    // this program's does not try again.
    Answer answer;
    if (!busNamed() && !QDBusConnection::sessionBus().isConnected()) return answer;
    answer.bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QString::fromLatin1(kBusConnectionName));
    if (!answer.bus.isConnected()) return answer;
    // On the bus before the name is, so that a call that comes with it is answered.
    answer.bus.registerObject(QString::fromLatin1(kInstancePath), instance);
    answer.asked = queueFor(answer.bus, QString::fromLatin1(kInstanceName), answer.instance);
    return answer;
}

std::optional<int> Desktop::handOver(const CommandLine& line)
{
    if (line.file) waiting_ = Handed{*line.file};
    const Answer answer = connecting_.get();
    bus_ = answer.bus;
    if (!bus_.isConnected()) return std::nullopt;
    // Held or waited for: given back when this process goes.
    if (answer.asked) owned_ << QString::fromLatin1(kInstanceName);
    if (answer.instance || line.newInstance) return std::nullopt;
    const QString running = runningInstance();
    // Every holder has ended: this process is the program, next for the name.
    if (running.isEmpty()) return std::nullopt;
    if (handedOver(line, running)) return 0;
    // Gone before it answered: the name has come to this process.
    if (!bus_.interface()->isServiceRegistered(running).value()) return std::nullopt;
    std::fprintf(stderr,
                 "Mellorin: the Mellorin already running does not answer; to start another beside it, "
                 "use --new-instance.\n");
    return 1;
}

QString Desktop::runningInstance()
{
    const QDBusMessage owners = bus_.call(busCall("ListQueuedOwners", QString::fromLatin1(kInstanceName)));
    if (owners.type() != QDBusMessage::ReplyMessage || owners.arguments().isEmpty()) return {};
    for (const QString& owner : owners.arguments().front().toStringList()) {
        if (owner == bus_.baseService()) continue;
        const QDBusMessage pid = bus_.call(busCall("GetConnectionUnixProcessID", owner));
        if (pid.type() == QDBusMessage::ReplyMessage && !pid.arguments().isEmpty() &&
            ended(pid.arguments().front().toUInt()))
            continue;
        return owner;
    }
    return {};
}

bool Desktop::handedOver(const CommandLine& line, const QString& running)
{
    QDBusMessage call = QDBusMessage::createMethodCall(running, QString::fromLatin1(kInstancePath),
                                                       QString::fromLatin1(kApplicationInterface),
                                                       line.file ? QStringLiteral("Open") : QStringLiteral("Activate"));
    if (line.file) call << QStringList{fileUri(*line.file)};
    call << QVariantMap();
    return bus_.call(call, QDBus::Block, kHandOverTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

void Desktop::offerPlayer()
{
    if (player_ || !bus_.isConnected()) return;
    player_ = new MprisPlayer(
        bus_, [this] { raiseWindows(); }, [this](const std::filesystem::path& file) { open(file, true); }, this);
    const QString player = QString::fromLatin1(kPlayerName);
    const QString beside = player + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
    if (own(bus_, player))
        owned_ << player;
    else if (own(bus_, beside))
        owned_ << beside;
}

void Desktop::attach(Form1* window)
{
    offerPlayer();
    window_ = window;
    window->takeDragAndDrop();
    if (player_) player_->attach(window);
    if (const auto handed = std::exchange(waiting_, std::nullopt)) window->openFromDesktop(handed->file, handed->play);
}

void Desktop::open(const std::filesystem::path& hostFile, bool play)
{
    if (window_)
        window_->openFromDesktop(hostFile, play);
    else
        waiting_ = Handed{hostFile, play};
}

void Desktop::raiseWindows()
{
    // Null before attach and after the window is destroyed; then the last visible top-level widget
    // without a parent is taken.
    QWidget* front = window_;
    if (!front)
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->parentWidget()) front = window;
    if (!front) return;
    // Clears the minimized bit alone, so a maximized window comes back maximized.
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
}

void Desktop::leaveBus()
{
    if (connecting_.valid()) {
        const Answer answer = connecting_.get();
        bus_ = answer.bus;
        if (answer.instance) owned_ << QString::fromLatin1(kInstanceName);
    }
    if (!bus_.isConnected()) return;
    // The bus answers in order: the last release's answer says that all have been done.
    std::optional<QDBusPendingCall> released;
    for (const QString& name : std::exchange(owned_, {}))
        released = bus_.asyncCall(busCall("ReleaseName", name), kReleaseTimeoutMs);
    if (released) released->waitForFinished();
    bus_.unregisterObject(QString::fromLatin1(kInstancePath));
    // The player's object goes with the player, the connection with the last of its users.
    if (player_) std::exchange(player_, nullptr)->deleteLater();
    bus_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(QString::fromLatin1(kBusConnectionName));
}

}  // namespace desktop
