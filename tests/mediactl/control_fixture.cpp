/*
 * Sets up a control on a manual output and stands in for the device, the clock and the host around
 * it. Pulling frames moves the sound on, a tick makes the control report where it is, and the sink
 * records each event for the tests to filter by index. Pull before ticking, or there is no new
 * position to report. Opening a file empties the record, so later checks count from there.
 */
#include "control_fixture.h"

#include "engine/player.h"

#include <QCoreApplication>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <sndfile.h>

#include "automation/runtime_error.h"
#include "hostfs/drives.h"
#include "mci/contract.h"

namespace mediactltest {

void RecordingSink::onEvent(int index, std::span<const automation::Variant> args)
{
    // Recorded before the throw, so a test of a failing handler still sees the event.
    events.push_back({index, {args.begin(), args.end()}});
    if (throwOnEvent) throw automation::RuntimeError(automation::err::FileNotFound, "snd1.bmp");
}

std::vector<std::int32_t> RecordingSink::positions() const { return arguments(mci::event::PositionChange); }

std::vector<std::int32_t> RecordingSink::arguments(int index) const
{
    std::vector<std::int32_t> out;
    for (const RaisedEvent& e : events) {
        // Checks events of other indexes too: while a test uses this, whatever the control raises
        // must carry exactly one argument.
        EXPECT_EQ(e.args.size(), 1u);
        if (e.index == index) out.push_back(automation::toInt32(e.args.at(0)));
    }
    return out;
}

std::string drivePath(const std::filesystem::path& host) { return hostfs::hostDrives().toDrivePath(host); }

namespace {

std::unique_ptr<engine::Output> manualOutput(engine::ManualOutput*& keep)
{
    auto output = std::make_unique<engine::ManualOutput>();
    // The control takes ownership of the output; this plain pointer is valid only while the
    // control keeps it.
    keep = output.get();
    return output;
}

}  // namespace

ControlTest::ControlTest() : control(manualOutput(device), nullptr, workers.launcher())
{
    // Done in the body because sink is declared after control and is not yet built when control
    // is.
    control.advise(&sink);
    control.show();
}

std::string ControlTest::writeWav(const std::string& name, int ms)
{
    // Widened before multiplying: in a 32-bit int the product would overflow above 48695 ms.
    const std::int64_t frames = std::int64_t(ms) * kOutputRate / 1000;
    testsupport::writeSound(dir / name, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, kOutputRate, 2},
                            testsupport::testSignal(frames, 2));
    return drivePath(dir / name);
}

void ControlTest::open(const std::string& path)
{
    control.put(mci::dispid::FileName, path);
    // Every open raises PositionChange at the file's start, once the put has returned; the tests
    // of what follows an open count from there, and those of the open itself put the name
    // themselves.
    QCoreApplication::processEvents();
    sink.events.clear();
}

void ControlTest::pullMs(int ms)
{
    std::vector<float> block(device->bufferFrames() * 2);
    for (std::int64_t left = std::int64_t(ms) * kOutputRate / 1000; left > 0;) {
        // No pull exceeds the device's buffer; the last takes what remains.
        const auto frames = std::size_t(std::min<std::int64_t>(left, device->bufferFrames()));
        device->pull(block.data(), frames);
        left -= std::int64_t(frames);
    }
}

void ControlTest::pullFadeOut() { pullMs(engine::kFadeMs); }

// The direct call runs the control's handler before returning, whether or not the timer is active.
void ControlTest::tick() { ASSERT_TRUE(QMetaObject::invokeMethod(positionTimer(), "timeout", Qt::DirectConnection)); }

std::int32_t ControlTest::position() { return automation::toInt32(control.get(mci::dispid::Position)); }

QToolButton* ControlTest::playPause() { return control.findChild<QToolButton*>("playPause"); }

QToolButton* ControlTest::stopButton() { return control.findChild<QToolButton*>("stop"); }

QSlider* ControlTest::trackbar() { return control.findChild<QSlider*>("trackbar"); }

QTimer* ControlTest::positionTimer() { return control.findChild<QTimer*>("positionTimer"); }

}  // namespace mediactltest
