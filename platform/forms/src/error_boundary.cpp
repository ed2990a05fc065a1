#include "forms/error_boundary.h"

#include <cstdlib>
#include <exception>

#include <QMessageBox>

namespace forms {

ErrorReporter::~ErrorReporter() = default;

namespace {

std::string& reportTitle()
{
    static std::string title = "Mellorin";
    return title;
}

class MessageBoxReporter : public ErrorReporter {
public:
    void report(const automation::RuntimeError& error) override
    {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(reportTitle()),
                        QString::fromUtf8(reportText(error)), QMessageBox::Ok);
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
    return previous == &messageBox ? nullptr : previous;
}

void setReportTitle(const std::string& title) { reportTitle() = title; }

bool runEventProcedure(const std::function<void()>& procedure)
{
    try {
        procedure();
        return true;
    } catch (const automation::RuntimeError& e) {
        current->report(e);
    } catch (const std::exception& e) {
        current->report(automation::RuntimeError(automation::err::InternalError,
                                                 automation::standardDescription(automation::err::InternalError) +
                                                     ": " + e.what()));
    }
    return false;
}

void runOrExit(const std::function<void()>& create)
{
    if (!runEventProcedure(create)) std::exit(1);
}

}  // namespace forms
