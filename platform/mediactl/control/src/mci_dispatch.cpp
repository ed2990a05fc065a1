// The control's dispatch table (mci/contract.h) and the raising of its four events.

#include <exception>
#include <string>

#include <QtGlobal>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "hostfs/drives.h"
#include "mediactl/mci_window.h"
#include "source_preparer.h"

namespace mediactl {

namespace {

[[noreturn]] void throwReadOnly() { throw automation::RuntimeError(automation::err::ReadOnlyProperty); }

}  // namespace

automation::Variant MciWindow::get(automation::DispId id)
{
    switch (id) {
    case mci::dispid::FileName: return fileName_;
    case mci::dispid::Length: return player_->lengthMs();
    case mci::dispid::Position: return player_->positionMs();
    case mci::dispid::PositionText: return std::to_string(player_->positionMs());
    case mci::dispid::Mode: return mode();
    case mci::dispid::Volume: return player_->volume();
    case mci::dispid::PrepareFileName: return preparer_->wanted();
    default: throw automation::RuntimeError(automation::err::NotSupported);
    }
}

void MciWindow::put(automation::DispId id, const automation::Variant& value)
{
    switch (id) {
    case mci::dispid::FileName: {
        const std::string name = automation::toText(value);
        if (name.empty())
            closeFile();
        else
            openFile(name);
        return;
    }
    case mci::dispid::Position: seekTo(automation::toInt32(value)); return;
    case mci::dispid::Command: runCommand(automation::toText(value)); return;
    case mci::dispid::Volume: player_->setVolume(automation::toDouble(value)); return;
    case mci::dispid::PrepareFileName: {
        const std::string name = automation::toText(value);
        preparer_->prepare(name, name.empty() ? std::filesystem::path() : hostfs::hostDrives().toHostPath(name));
        return;
    }
    case mci::dispid::Length:
    case mci::dispid::PositionText:
    case mci::dispid::Mode: throwReadOnly();
    default: throw automation::RuntimeError(automation::err::NotSupported);
    }
}

void MciWindow::advise(automation::EventSink* sink) { sink_ = sink; }

std::int32_t MciWindow::mode() const
{
    switch (player_->state()) {
    case engine::PlayState::Closed: return std::int32_t(mci::Mode::NotOpen);
    case engine::PlayState::Stopped: return std::int32_t(mci::Mode::Stopped);
    case engine::PlayState::Playing: return std::int32_t(mci::Mode::Playing);
    case engine::PlayState::Paused: return std::int32_t(mci::Mode::Paused);
    }
    return std::int32_t(mci::Mode::NotOpen);
}

void MciWindow::raisePositionChange(int ms)
{
    // Raised last in every path, with the control's state complete, so a handler that reads
    // the control back (or opens another file) finds it consistent; so are the others.
    lastRaisedMs_ = ms;
    raiseEvent(mci::event::PositionChange, std::int32_t(ms));
}

void MciWindow::raiseStatusUpdate(bool always)
{
    const std::int32_t now = mode();
    if (!always && now == lastRaisedMode_) return;
    lastRaisedMode_ = now;
    raiseEvent(mci::event::StatusUpdate, now);
}

void MciWindow::raiseEvent(int index, const automation::Variant& argument)
{
    if (!sink_) return;
    // Nobody waits for an event to return here (it comes from a timer, a click, a key or a
    // worker's answer), so a handler's error cannot pass back to a caller; it must not unwind
    // into Qt's event loop. The control site reports handler errors itself; this catches what
    // another sink lets out.
    try {
        sink_->onEvent(index, std::span<const automation::Variant>(&argument, 1));
    } catch (const std::exception& error) {
        qWarning("%s: the handler of event %d failed: %s", mci::kClassName, index, error.what());
    } catch (...) {
        qWarning("%s: the handler of event %d failed", mci::kClassName, index);
    }
}

}  // namespace mediactl
