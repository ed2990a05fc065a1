/*
 * Runs event code so that an exception ends in a report instead of reaching the caller.
 * runEventProcedure turns whatever was thrown into a RuntimeError and passes it to the current
 * reporter, a message box unless setErrorReporter installed another. The set of open reports,
 * keyed by address, keeps one procedure from stacking reports.
 */
#include "forms/error_boundary.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <set>

#include <QGuiApplication>
#include <QMessageBox>

namespace forms {

ErrorReporter::~ErrorReporter() = default;

namespace {

class MessageBoxReporter : public ErrorReporter {
public:
    void report(const automation::RuntimeError& error) override
    {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(reportTitle()),
                        QString::fromUtf8(reportText(error)), QMessageBox::Ok);
        // Descriptions hold paths and names from outside.
        box.setTextFormat(Qt::PlainText);
        // Runs a nested event loop, so further event procedures can run and fail before it
        // returns.
        box.exec();
    }
};

MessageBoxReporter messageBox;
ErrorReporter* current = &messageBox;

}  // namespace

std::string reportText(const automation::RuntimeError& error)
{
    return "Run-time error '" + std::to_string(error.number()) + "':\n\n" + error.description();
}

ErrorReporter* setErrorReporter(ErrorReporter* reporter)
{
    ErrorReporter* previous = current;
    current = reporter ? reporter : &messageBox;
    // Null stands for the built-in box both ways, so passing the result back later restores what
    // was there.
    return previous == &messageBox ? nullptr : previous;
}

std::string reportTitle() { return QGuiApplication::applicationDisplayName().toStdString(); }

namespace {

// The procedures whose report is open now.
std::set<const void*>& reportsOpen()
{
    static std::set<const void*> open;
    return open;
}

// The error in flight, as the report gives it.
automation::RuntimeError caughtError()
{
    try {
        // Rethrows the exception being handled, so this may be called only while a catch block is
        // active; otherwise the program terminates.
        throw;
    } catch (const automation::RuntimeError& e) {
        return e;
    } catch (const std::exception& e) {
        return automation::RuntimeError::withDetail(automation::err::InternalError, e.what());
    } catch (...) {
        return automation::RuntimeError(automation::err::InternalError);
    }
}

}  // namespace

bool runEventProcedure(const void* procedureKey, const std::function<void()>& procedure)
{
    std::optional<automation::RuntimeError> error;
    try {
        procedure();
        return true;
    } catch (...) {
        error = caughtError();
    }
    // One report per procedure at a time: a run under its open report is abandoned silently.
    if (!reportsOpen().insert(procedureKey).second) return false;
    struct OpenReport {
        const void* key;
        // Frees the key even when the reporter throws.
        ~OpenReport() { reportsOpen().erase(key); }
    } open{procedureKey};
    current->report(*error);
    return false;
}

void runOrExit(const std::function<void()>& create)
{
    if (!runEventProcedure(&create, create)) std::exit(1);
}

}  // namespace forms
