// The control's dispatch table and its one event.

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
    case dispid::FileName: return fileName_;
    case dispid::Length: return player_->lengthMs();
    case dispid::Position: return player_->positionMs();
    case dispid::PositionText: return std::to_string(player_->positionMs());
    case dispid::Mode: return mode();
    case dispid::PrepareFileName: return preparer_->wanted();
    default: throw automation::RuntimeError(automation::err::NotSupported);
    }
}

void MciWindow::put(automation::DispId id, const automation::Variant& value)
{
    switch (id) {
    case dispid::FileName: {
        const std::string name = automation::toText(value);
        if (name.empty())
            closeFile();
        else
            openFile(name);
        return;
    }
    case dispid::Position: seekTo(automation::toInt32(value)); return;
    case dispid::Command: runCommand(automation::toText(value)); return;
    case dispid::PrepareFileName: {
        const std::string name = automation::toText(value);
        preparer_->prepare(name, name.empty() ? std::filesystem::path() : hostfs::hostDrives().toHostPath(name));
        return;
    }
    case dispid::Length:
    case dispid::PositionText:
    case dispid::Mode: throwReadOnly();
    default: throw automation::RuntimeError(automation::err::NotSupported);
    }
}

void MciWindow::advise(automation::EventSink* sink)
{
    sink_ = sink;
}

std::int32_t MciWindow::mode() const
{
    switch (player_->state()) {
    case engine::PlayState::Closed: return 524;
    case engine::PlayState::Stopped: return 525;
    case engine::PlayState::Playing: return 526;
    case engine::PlayState::Paused: return 529;
    }
    return 524;
}

void MciWindow::raisePositionChange(int ms)
{
    // Raised last in every path, with the control's state complete, so a handler that reads
    // the control back (or opens another file) finds it consistent; so are the others.
    lastRaisedMs_ = ms;
    raiseEvent(kPositionChangeEvent, std::int32_t(ms));
}

void MciWindow::raiseStatusUpdate(bool always)
{
    const std::int32_t now = mode();
    if (!always && now == lastRaisedMode_)
        return;
    lastRaisedMode_ = now;
    raiseEvent(kStatusUpdateEvent, now);
}

void MciWindow::raiseEvent(int index, const automation::Variant& argument)
{
    if (!sink_)
        return;
    // Nobody waits for an event to return here (it comes from a timer, a click, a key or a
    // worker's answer), so a handler's error cannot pass back to a caller; it must not unwind
    // into Qt's event loop. The control site reports handler errors itself; this catches what
    // another sink lets out.
    try {
        sink_->onEvent(index, std::span<const automation::Variant>(&argument, 1));
    } catch (const std::exception& error) {
        qWarning("Lorrowin.MCIWnd: the handler of event %d failed: %s", index, error.what());
    } catch (...) {
        qWarning("Lorrowin.MCIWnd: the handler of event %d failed", index);
    }
}

}  // namespace mediactl
