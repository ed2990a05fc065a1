/*
 * Listens on the accessibility bus as a screen reader does and reads accessible objects back over
 * D-Bus, so that tests see what Qt's bridge really sends. The constructor subscribes to the
 * signals and registers with the registry; from then on events reach the slot through the event
 * loop and pile up in heard_. A test first asks whether there is a bridge, then waits until events
 * arrive, and then looks at what was heard or reads an object. The objects may belong to this very
 * thread, so calls to them keep the event loop running.
 */
#include "atspi_ear.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace testsupport {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
// The events a screen reader listens to (Orca registers these and more).
const char* const kListenedTo[] = {"object:", "focus:"};
// These are D-Bus signal names, one subscription each, whereas the strings above are event classes
// in the registry's own notation. A new signal needs both a subscription and a class that covers
// it.
const char* const kObjectEvents[] = {"StateChanged", "PropertyChange", "ChildrenChanged", "SelectionChanged"};

// Returns an empty string when the session bus gives no proper reply; the ear's connection then
// fails and it hears nothing.
QString accessibilityBusAddress()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

// A call answered on this thread: waits with the event loop running.
QDBusMessage callHere(const QDBusConnection& bus, const QDBusMessage& call)
{
    // A blocking call would wait for an answer that this same thread has to give. The call's own
    // limit of 5000 ms is shorter than the 6000 ms wait, so a silent peer normally ends in D-Bus's
    // own error, and the one made here is a last resort.
    QDBusPendingCall pending = bus.asyncCall(call, 5000);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
        return call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Timeout"), QStringLiteral("no answer"));
    return pending.reply();
}

}  // namespace

Bridge accessibilityBridge()
{
    const bool onTheBus = qEnvironmentVariableIsSet("MELLORIN_ACCESSIBILITY_BUS");
    // The offscreen platform has no bridge to wait for.
    if (!onTheBus && QGuiApplication::platformName() == QLatin1String("offscreen")) return Bridge::OffHere;
    if (QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) return Bridge::On;
    // With the variable set a bridge is expected, so its absence gets a result of its own, which a
    // test can tell from a platform that has none.
    return onTheBus ? Bridge::OffOnTheBus : Bridge::OffHere;
}

// The connection name is shared by the whole process: a second ear alive at the same time would
// get this same connection and lose it when the first is destroyed.
AtSpiEar::AtSpiEar() : bus_(QDBusConnection::connectToBus(accessibilityBusAddress(), QStringLiteral("test-ear")))
{
    // The empty service and path match every sender and object, so events from any program on the
    // bus are heard.
    for (const char* member : kObjectEvents)
        bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString::fromLatin1(member),
                     this, SLOT(event(QDBusMessage)));
    bus_.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"), this,
                 SLOT(event(QDBusMessage)));
    // The registry runs in a process of its own: a call waits on nothing of this thread.
    for (const char* kind : kListenedTo)
        bus_.call(QDBusMessage::createMethodCall(kRegistry, kRegistryPath, kRegistry, QStringLiteral("RegisterEvent"))
                  << QString::fromLatin1(kind));
}

AtSpiEar::~AtSpiEar()
{
    // Goes out over the ear's own connection, so it has to come before the disconnect.
    for (const char* kind : kListenedTo)
        bus_.call(QDBusMessage::createMethodCall(kRegistry, kRegistryPath, kRegistry, QStringLiteral("DeregisterEvent"))
                  << QString::fromLatin1(kind));
    QDBusConnection::disconnectFromBus(QStringLiteral("test-ear"));
}

void AtSpiEar::event(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // value() gives an invalid QVariant for a missing argument, so a short message is kept with an
    // empty kind or a zero. The service and path are what read() needs to look at the sender.
    heard_.push_back(
        {message.member(), args.value(0).toString(), args.value(1).toInt(), message.service(), message.path()});
}

bool AtSpiEar::listening(QWidget& any)
{
    int poke = 0;
    return QTest::qWaitFor(
        [&] {
            // The number makes each text new, because setting an unchanged description raises no
            // event. The widget keeps the last text, and the events stay in heard_.
            any.setAccessibleDescription(QStringLiteral("listening %1").arg(++poke));
            for (const Heard& h : heard_)
                if (h.member == QLatin1String("PropertyChange") && h.kind == QLatin1String("accessible-description"))
                    return true;
            return false;
        },
        5000);
}

AtSpiEar::Read AtSpiEar::read(const QString& service, const QString& path)
{
    Read read;
    const auto ask = [&](const QString& interface, const QString& member, const QList<QVariant>& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
        call.setArguments(args);
        return callHere(bus_, call);
    };
    const auto property = [&](const QString& interface, const QString& name) {
        return ask(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    };
    // The name is asked for first as a probe: if that fails, the object counts as gone and the
    // other fields keep their defaults.
    const QDBusMessage name = property(kAccessible, QStringLiteral("Name"));
    if (name.type() == QDBusMessage::ErrorMessage) {
        read.gone = true;
        read.error = name.errorName() + QStringLiteral(": ") + name.errorMessage();
        return read;
    }
    read.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
    read.description = property(kAccessible, QStringLiteral("Description"))
                           .arguments()
                           .value(0)
                           .value<QDBusVariant>()
                           .variant()
                           .toString();
    read.role = ask(kAccessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    const QDBusMessage states = ask(kAccessible, QStringLiteral("GetState"));
    QList<uint> words;
    states.arguments().value(0).value<QDBusArgument>() >> words;
    // The states come as a bit set in 32-bit words, lowest first. Bit 3 of word 1 gives state 1 *
    // 32 + 3 = 35.
    for (int word = 0; word < words.size(); ++word)
        for (uint bit = 0; bit < 32; ++bit)
            if (words[word] & (1u << bit)) read.states << uint(word) * 32 + bit;
    // Objects without a value answer with an error, which is no failure here: read.value just
    // stays unset.
    const QDBusMessage value = property(QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue"));
    if (value.type() == QDBusMessage::ReplyMessage)
        read.value = value.arguments().value(0).value<QDBusVariant>().variant().toDouble();
    return read;
}

AtSpiEar::Read AtSpiEar::read(QWidget& widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
    // The bridge names each object by its interface's id, on its own connection to the bus.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface));
    // This constructor only looks up a connection already open under that name, so the bridge must
    // be running before a widget can be read.
    return read(QDBusConnection(QStringLiteral("a11y")).baseService(), path);
}

}  // namespace testsupport
