#pragma once
// The control on the engine's manual output: a test plays it by pulling frames and fires its
// position timer by hand, so every position is exact and nothing waits on a clock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/dispatch.h"
#include "engine/output.h"
#include "held_workers.h"
#include "mediactl/mci_window.h"
#include "sound_files.h"

class QSlider;
class QTimer;
class QToolButton;

namespace mediactltest {

struct RaisedEvent {
    int index;
    std::vector<automation::Variant> args;
};

class RecordingSink : public automation::EventSink {
public:
    void onEvent(int index, std::span<const automation::Variant> args) override;
    // The Position argument of every PositionChange, in order.
    std::vector<std::int32_t> positions() const;
    // The argument of every raise of the event index, in order.
    std::vector<std::int32_t> arguments(int index) const;

    std::vector<RaisedEvent> events;
    bool throwOnEvent = false;
};

// The drive form of a host path ("c:\tmp\x\a.wav").
std::string drivePath(const std::filesystem::path& host);

// Output frames per second: the manual output takes the rate the player asks for.
inline constexpr int kOutputRate = 44100;

class ControlTest : public testing::Test {
protected:
    ControlTest();

    // A 44.1 kHz stereo 16-bit WAV of ms milliseconds; returns its drive-form path.
    std::string writeWav(const std::string& name, int ms);
    // Opens the file and forgets the PositionChange that the open raises.
    void open(const std::string& drivePath);
    // Plays ms milliseconds of output, as the device would.
    void pullMs(int ms);
    // Pulls what a seek, a stop or another file while playing begins with: the old sound's
    // fade out, which the position does not count.
    void pullFadeOut();
    // One tick of the control's position timer.
    void tick();
    std::int32_t position();

    QToolButton* playPause();
    QToolButton* stopButton();
    QSlider* trackbar();
    QTimer* positionTimer();

    testsupport::TempDir dir;
    engine::ManualOutput* device;
    // The control's workers, which open prepared files when a test runs them.
    testsupport::HeldWorkers workers;
    mediactl::MciWindow control;
    RecordingSink sink;
};

}  // namespace mediactltest
