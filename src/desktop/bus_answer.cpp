#include "desktop/bus_answer.h"

#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"

namespace desktop {
namespace {

// The procedure under whose key the window reports what a bus call failed with.
const char kBusCall = 0;
// A report is queued: the calls that fail before it is shown add none, so that a client's
// flood of failing calls leaves the user one box and not one a call.
bool reportDue = false;

}  // namespace

void answerCall(const QDBusMessage& call, const std::function<void()>& work)
{
    try {
        work();
        return;
    } catch (...) {
        const automation::RuntimeError error = forms::errorOf(std::current_exception());
        call.setDelayedReply(true);
        QDBusConnection(QString::fromLatin1(kBusConnectionName))
            .send(call.createErrorReply(QDBusError::Failed, QString::fromStdString(forms::reportText(error))));
        if (std::exchange(reportDue, true)) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [error] {
                reportDue = false;
                forms::runEventProcedure(&kBusCall, [&] { throw error; });
            },
            Qt::QueuedConnection);
    }
}

void refuseCall(const QDBusMessage& call, const std::string& why)
{
    call.setDelayedReply(true);
    QDBusConnection(QString::fromLatin1(kBusConnectionName))
        .send(call.createErrorReply(QDBusError::InvalidArgs, QString::fromStdString(why)));
}

}  // namespace desktop
