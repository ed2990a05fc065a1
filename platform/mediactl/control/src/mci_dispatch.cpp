// The control's dispatch table and its one event.

#include <array>
#include <exception>
#include <string>

#include <QtGlobal>

#include "automation/runtime_error.h"
#include "engine/player.h"
#include "mediactl/mci_window.h"

namespace mediactl {

namespace {

[[noreturn]] void throwReadOnly() { throw automation::RuntimeError(automation::err::ReadOnlyProperty); }

const char* modeName(engine::PlayState state)
{
    switch (state) {
    case engine::PlayState::Closed: return "closed";
    case engine::PlayState::Stopped: return "stopped";
    case engine::PlayState::Playing: return "playing";
    case engine::PlayState::Paused: return "paused";
    }
    return "closed";
}

}  // namespace

automation::Variant MciWindow::get(automation::DispId id)
{
    switch (id) {
    case dispid::FileName: return fileName_;
    case dispid::Length: return player_->lengthMs();
    case dispid::Position: return player_->positionMs();
    case dispid::PositionText: return std::to_string(player_->positionMs());
    case dispid::Mode: return std::string(modeName(player_->state()));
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
    case dispid::Length:
    case dispid::Position:
    case dispid::PositionText:
    case dispid::Mode: throwReadOnly();
    default: throw automation::RuntimeError(automation::err::NotSupported);
    }
}

void MciWindow::advise(automation::EventSink* sink)
{
    sink_ = sink;
}

void MciWindow::raisePositionChange(int ms)
{
    // Raised last in every path, with the control's state complete, so a handler that reads
    // the control back (or opens another file) finds it consistent.
    lastRaisedMs_ = ms;
    if (!sink_)
        return;
    const std::array<automation::Variant, 1> args{automation::Variant(std::int32_t(ms))};
    // Nobody waits for the event to return here (it comes from a timer, a click or a key), so
    // a handler's error cannot pass back to a caller; it must not unwind into Qt's event loop.
    // The control site reports handler errors itself; this catches what another sink lets out.
    try {
        sink_->onEvent(kPositionChangeEvent, args);
    } catch (const std::exception& error) {
        qWarning("Lorrowin.MCIWnd: the PositionChange handler failed: %s", error.what());
    }
}

}  // namespace mediactl
