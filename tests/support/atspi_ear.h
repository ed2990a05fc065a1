#pragma once
// A screen reader's ear on the real AT-SPI bus, inside the test process: it connects to the
// accessibility bus as a client of its own, tells the registry which events it listens to (so
// that Qt's bridge starts sending them), keeps every event the process sends, and reads an
// object's name, role, description, states and value over the bus, as Orca does after an event.
//
// Needs the bus that tests/support/on_accessibility_bus starts. UI thread only: the bridge
// answers reads on this thread, so every read waits with the event loop running.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class QDBusMessage;
class QWidget;

namespace testsupport {

// Whether the bridge is on (QAccessible::isActive) within a few seconds. Off the accessibility
// bus (ctest runs these tests only on it) the caller skips, saying so; on it, where
// on_accessibility_bus says it is, the caller fails instead.
enum class Bridge { On, OffHere, OffOnTheBus };
Bridge accessibilityBridge();

class AtSpiEar : public QObject {
    Q_OBJECT
public:
    AtSpiEar();
    ~AtSpiEar() override;

    // One event as it came over the bus: "Focus" or the object event's member ("StateChanged",
    // "PropertyChange", ...), its kind ("focused", "selected", "accessible-name"), detail1, and
    // the object it is about.
    struct Heard {
        QString member;
        QString kind;
        int detail1 = 0;
        QString service;
        QString path;
    };
    // What a reader reads of an object; gone when the process answered that it has no such
    // object (any more).
    struct Read {
        bool gone = false;
        QString error;
        QString name;
        QString role;  // the role's name: "list item", "slider"
        QString description;
        QList<uint> states;  // AT-SPI state numbers
        double value = 0;    // the value interface's current value, where there is one
        bool has(uint atspiState) const { return states.contains(atspiState); }
    };

    // True once the bridge sends events here: pokes the widget's description until the change
    // is heard.
    bool listening(QWidget& any);
    const QList<Heard>& heard() const { return heard_; }
    void forget() { heard_.clear(); }

    Read read(const QString& service, const QString& path);
    // The object a widget is on the bus.
    Read read(QWidget& widget);

private slots:
    void event(const QDBusMessage& message);

private:
    QDBusConnection bus_;
    QList<Heard> heard_;
};

// AT-SPI's state numbers (atspi-constants.h) the tests look at.
inline constexpr uint kAtSpiFocused = 12;
inline constexpr uint kAtSpiSelected = 23;
inline constexpr uint kAtSpiChecked = 4;

}  // namespace testsupport
