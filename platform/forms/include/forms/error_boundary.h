#pragma once
// Every event procedure runs inside the error boundary: an error abandons the procedure where it
// happened and is reported once; the program goes on. The report reads "Run-time error 'N':"
// and the description, in a message box titled with the program's title.

#include <functional>
#include <string>

#include "automation/runtime_error.h"

#include "platform_export.h"

namespace forms {

class PLATFORM_EXPORT ErrorReporter {
public:
    virtual ~ErrorReporter();
    virtual void report(const automation::RuntimeError& error) = 0;
};

// The text of a report: "Run-time error '53':\n\nFile not found".
PLATFORM_EXPORT std::string reportText(const automation::RuntimeError& error);

// The reporter in use: a message box unless a test installed its own. Not owned; the previous
// one is returned. nullptr restores the message box.
PLATFORM_EXPORT ErrorReporter* setErrorReporter(ErrorReporter* reporter);
PLATFORM_EXPORT void setReportTitle(const std::string& title);

// Runs procedure; a RuntimeError (or any std::exception, as error 51) is reported and
// swallowed. Returns false when the procedure was abandoned.
PLATFORM_EXPORT bool runEventProcedure(const std::function<void()>& procedure);

// For start-up: runs create; on an error reports it and ends the process with exit status 1.
PLATFORM_EXPORT void runOrExit(const std::function<void()>& create);

}  // namespace forms
