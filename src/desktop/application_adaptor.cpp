/*
 * Passes calls from the session bus on to Desktop. The work runs inside answerCall, which turns an
 * exception into an error reply, while opening a file is queued for a later turn of the event
 * loop.
 */
#include "desktop/application_adaptor.h"

#include <optional>

#include "automation/runtime_error.h"
#include "desktop/bus_answer.h"
#include "desktop/desktop.h"
#include "desktop/handed_file.h"

namespace desktop {

ApplicationAdaptor::ApplicationAdaptor(QObject* parent, Desktop& desktop)
    : QDBusAbstractAdaptor(parent), desktop_(desktop)
{
}

void ApplicationAdaptor::Activate(const QVariantMap&, const QDBusMessage& call)
{
    answerCall(call, [this] { desktop_.raiseWindows(); });
}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&, const QDBusMessage& call)
{
    answerCall(call, [&] {
        std::optional<automation::RuntimeError> refused;
        for (const QString& uri : uris) {
            try {
                // Throws for a URI it refuses, before anything is queued; the loop then tries the
                // next one.
                const std::filesystem::path file = handedUri(uri.toStdString());
                // After the reply: whatever the file turns out to be, its report never holds the sender.
                QMetaObject::invokeMethod(
                    this, [this, file] { desktop_.open(file); }, Qt::QueuedConnection);
                // An accepted URI clears earlier refusals: a bad one followed by a good one is no
                // error.
                refused.reset();
                break;
            } catch (const automation::RuntimeError& error) {
                // Where all are refused, the reply names the first reason.
                if (!refused) refused = error;
            }
        }
        if (refused) refuseCall(call, refused->description());
        desktop_.raiseWindows();
    });
}

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}

}  // namespace desktop
