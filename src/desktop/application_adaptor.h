#pragma once
// org.freedesktop.Application at /org/brelmark/Mellorin: what a second launch calls to hand its
// file over (Open) or to bring the running window to the front (Activate). The program has no
// actions of its own.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace desktop {

class Desktop;

inline constexpr const char* kInstanceName = "org.brelmark.Mellorin";
inline constexpr const char* kInstancePath = "/org/brelmark/Mellorin";
inline constexpr const char* kApplicationInterface = "org.freedesktop.Application";

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // parent is put on the bus at kInstancePath; desktop does the work.
    ApplicationAdaptor(QObject* parent, Desktop& desktop);

public slots:
    void Activate(const QVariantMap& platformData);
    // The first file: URI of uris is opened as the file argument is, after the call is answered;
    // the window comes forward. Where none is a file: URI of this computer, the call is refused.
    void Open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call);
    void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    Desktop& desktop_;
};

}  // namespace desktop
