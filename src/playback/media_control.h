#pragma once
// The host's typed view of the media control: its members by dispatch id, each value converted
// as the run time converts it. Every call may throw automation::RuntimeError.

#include <cstdint>
#include <string>

#include "automation/dispatch.h"

class MediaControl {
public:
    explicit MediaControl(automation::Dispatch& control) : control_(control) {}

    // Writing the name opens that file.
    void setFileName(const std::string& fullPath);
    std::string fileName();
    std::int32_t length();        // milliseconds
    std::int32_t position();      // milliseconds
    double positionText();        // milliseconds, read as text
    // Whether play stands paused (the control's mode "paused").
    bool paused();
    void setToolTipText(const std::string& text);

    // The index of PositionChange in the control's event set.
    static constexpr int kPositionChangeEvent = 12;

private:
    automation::Dispatch& control_;
};
