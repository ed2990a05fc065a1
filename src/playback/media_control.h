#pragma once
// The host's typed view of the media control: its members by dispatch id, each value converted
// as the run time converts it. Every call may throw automation::RuntimeError.

#include <cstdint>
#include <string>

#include "automation/dispatch.h"

class MediaControl {
public:
    explicit MediaControl(automation::Dispatch& control) : control_(control) {}

    // Opens the file on the control's worker; the control raises kPreparedEvent with the path
    // when it has answered. "" abandons the file being prepared.
    void prepareFileName(const std::string& fullPath);
    // Writing the name opens that file, at once where it was prepared and has answered.
    void setFileName(const std::string& fullPath);
    std::string fileName();
    std::int32_t length();        // milliseconds
    std::int32_t position();      // milliseconds
    double positionText();        // milliseconds, read as text
    void setToolTipText(const std::string& text);

    // The index of PositionChange in the control's event set.
    static constexpr int kPositionChangeEvent = 12;
    // Prepared, with one argument: the path prepared.
    static constexpr int kPreparedEvent = 13;

private:
    automation::Dispatch& control_;
};
