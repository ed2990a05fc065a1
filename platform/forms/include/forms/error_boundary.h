#pragma once
// Every event procedure runs inside the error boundary: an error abandons the procedure where it
// happened and is reported once; the program goes on. The report reads "Run-time error 'N':"
// and the description, in a message box titled with the program's title.

#include <functional>
#include <string>

#include "automation/runtime_error.h"

namespace forms {

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const automation::RuntimeError& error) = 0;
};

// The text of a report: "Run-time error '53':\n\nFile not found".
std::string reportText(const automation::RuntimeError& error);

// The reporter in use: a message box unless a test installed its own. Not owned; the previous
// one is returned. nullptr restores the message box.
ErrorReporter* setErrorReporter(ErrorReporter* reporter);
void setReportTitle(const std::string& title);

// Runs procedure; a RuntimeError (or any std::exception, as error 51) is reported and
// swallowed. Returns false when the procedure was abandoned.
bool runEventProcedure(const std::function<void()>& procedure);

// For start-up: runs create; on an error reports it and ends the process with exit status 1.
void runOrExit(const std::function<void()>& create);

}  // namespace forms
