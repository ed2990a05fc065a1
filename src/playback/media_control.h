#pragma once
// The host's typed view of the media control: its members by the dispatch ids of
// mci/contract.h, each value converted as the run time converts it. Every call may throw
// automation::RuntimeError.

#include <cstdint>
#include <string>

#include "automation/dispatch.h"
#include "mci/contract.h"

class MediaControl {
public:
    explicit MediaControl(automation::Dispatch& control) : control_(control) {}

    // Opens the file on the control's worker; the control raises mci::event::Prepared with the
    // path when it has answered. "" abandons the file being prepared.
    void prepareFileName(const std::string& fullPath);
    // Writing the name opens that file, at once where it was prepared and has answered.
    void setFileName(const std::string& fullPath);
    std::string fileName();
    std::int32_t length();    // milliseconds
    std::int32_t position();  // milliseconds
    double positionText();    // milliseconds, read as text
    void setToolTipText(const std::string& text);

    // For the desktop's player controls (src/desktop) and the file list's keys (src/playback):
    // each goes the way of the control's own button or trackbar, and does nothing while no file
    // is open.
    mci::Mode mode();
    void play();
    void pause();
    void stop();
    void seek(std::int32_t ms);  // clamped to the media
    // The gain of every sound, 0 to 1 (clamped), kept across files.
    double volume();
    void setVolume(double gain);

private:
    automation::Dispatch& control_;
};
