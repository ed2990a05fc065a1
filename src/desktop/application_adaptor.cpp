/*
 * Turns the D-Bus calls of a second launch into calls on Desktop, which does the opening and
 * raising.
 */
#include "desktop/application_adaptor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

#include "desktop/desktop.h"

namespace desktop {

ApplicationAdaptor::ApplicationAdaptor(QObject* parent, Desktop& desktop)
    : QDBusAbstractAdaptor(parent), desktop_(desktop)
{
}

void ApplicationAdaptor::Activate(const QVariantMap&) { desktop_.raiseWindows(); }

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&)
{
    for (const QString& uri : uris) {
        const QUrl url(uri);
        // URIs of other kinds are passed over, so a local file further down the list is still
        // opened.
        if (!url.isLocalFile()) continue;
        desktop_.open(std::filesystem::path(url.toLocalFile().toStdString()));
        break;
    }
    desktop_.raiseWindows();
}

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

}  // namespace desktop
