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

    // For the desktop's player controls (src/desktop): each goes the way of the control's own
    // button or trackbar, and does nothing while no file is open.
    enum class Mode : std::int32_t { NotOpen = 524, Stopped = 525, Playing = 526, Paused = 529 };
    Mode mode();
    void play();
    void pause();
    void stop();
    void seek(std::int32_t ms);  // clamped to the media
    // The gain of every sound, 0 to 1 (clamped), kept across files.
    double volume();
    void setVolume(double gain);

    // Indexes in the control's event set.
    static constexpr int kPositionChangeEvent = 12;
    // Prepared, with one argument: the path prepared.
    static constexpr int kPreparedEvent = 13;
    static constexpr int kStatusUpdateEvent = 14;  // the mode changed, or other media opened
    static constexpr int kSeekedEvent = 15;        // the position jumped; its argument: ms reached

private:
    automation::Dispatch& control_;
};
