#include "desktop/desktop.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileInfo>
#include <QWidget>

#include "desktop/application_adaptor.h"
#include "desktop/handed_file.h"
#include "desktop/mpris_player.h"
#include "shell/main_window.h"

namespace desktop {
namespace {

constexpr const char* kPlayerName = "org.mpris.MediaPlayer2.mellorin";
// RequestName's flag and answers, as the bus defines them: the name or an error at once, never a
// place in its queue; this process owns it now, or owned it already.
constexpr uint kDoNotQueue = 4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;
// A second launch waits this long for the running instance before it starts beside it.
constexpr int kHandOverTimeoutMs = 5000;

}  // namespace

Desktop::Desktop() : connecting_(std::async(std::launch::async, [] { return QDBusConnection::sessionBus(); })) {}

Desktop::~Desktop()
{
    settleNames();
    for (const QString& name : owned_) bus_.interface()->unregisterService(name);
}

bool Desktop::busAnswered() const
{
    return !connecting_.valid() || connecting_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool Desktop::busStartsOnDemand()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool Desktop::own(const QString& name)
{
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return false;
    owned_ << name;
    return true;
}

bool Desktop::handOver(const CommandLine& line)
{
    if (line.file) waiting_ = Handed{*line.file};
    bus_ = connecting_.get();
    if (!bus_.isConnected()) return false;
    // On the bus before the names are, so that a call that comes with them is answered.
    auto* instance = new QObject(this);
    new ApplicationAdaptor(instance, *this);
    bus_.registerObject(QString::fromLatin1(kInstancePath), instance);
    player_ = std::make_unique<MprisPlayer>(
        bus_, [this] { raiseWindows(); },
        [this](const std::filesystem::path& file) { open(file, true); });
    if (takeNames(line.newInstance)) return false;

    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kInstanceName),
                                                       QString::fromLatin1(kInstancePath),
                                                       QString::fromLatin1(kApplicationInterface),
                                                       line.file ? QStringLiteral("Open") : QStringLiteral("Activate"));
    if (line.file) call << QStringList{fileUri(*line.file)};
    call << QVariantMap();
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    std::fprintf(stderr, "Mellorin: the Mellorin already running did not answer (%s); starting another.\n",
                 qPrintable(reply.errorMessage()));
    takeNames(true);
    return false;
}

bool Desktop::takeNames(bool newInstance)
{
    if (!own(QString::fromLatin1(kInstanceName)) && !newInstance) return false;
    playerName_ = bus_.interface()->asyncCall(QStringLiteral("RequestName"), QString::fromLatin1(kPlayerName), kDoNotQueue);
    return true;
}

void Desktop::settleNames()
{
    if (!playerName_) return;
    QDBusPendingReply<uint> reply = *std::exchange(playerName_, std::nullopt);
    reply.waitForFinished();
    const QString player = QString::fromLatin1(kPlayerName);
    if (reply.isValid() && (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner))
        owned_ << player;
    else
        own(player + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
}

void Desktop::attach(Form1* window)
{
    settleNames();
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
    QWidget* front = window_;
    if (!front)
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->parentWidget()) front = window;
    if (!front) return;
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
}

}  // namespace desktop
