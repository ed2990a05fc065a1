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
// The title of every report and message of the program and of the controls it hosts: the
// application's display name (its name unless the program gives another).
PLATFORM_EXPORT std::string reportTitle();

// Runs procedure; an error is reported and swallowed: a RuntimeError as it is, anything else
// thrown (a std::exception or not) as error 51 "Internal error". Returns false when the
// procedure was abandoned. A report's box runs events while it is open, so the procedure may
// run and fail again under it: procedureKey (any address that stays the same for every run of
// one procedure) tells the boundary that it is the same one, and an error of a procedure whose
// report is still open abandons it without a second report. UI thread only.
PLATFORM_EXPORT bool runEventProcedure(const void* procedureKey, const std::function<void()>& procedure);

// For start-up: runs create; on an error reports it and ends the process with exit status 1.
PLATFORM_EXPORT void runOrExit(const std::function<void()>& create);

}  // namespace forms
