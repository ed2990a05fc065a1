/*
 * An output that renders only when pull is called, on the calling thread, through the callback
 * that open stores and close drops.
 */
#include <algorithm>

#include "engine/output.h"

namespace engine {

ManualOutput::ManualOutput() = default;
ManualOutput::ManualOutput(AudioFormat obtains, bool callsOnOpen) : obtains_(obtains), callsOnOpen_(callsOnOpen) {}
ManualOutput::~ManualOutput() = default;

Result<AudioFormat> ManualOutput::open(AudioFormat requested, Renderers& renderers)
{
    callback_ = &renderers.offline();
    format_ = obtains_.value_or(requested);
    started_ = false;
    lost_ = false;
    return format_;
}

void ManualOutput::start() { started_ = callback_ != nullptr; }

void ManualOutput::close()
{
    callback_ = nullptr;
    started_ = false;
    lost_ = false;
}

void ManualOutput::loseDevice(std::optional<AudioFormat> next)
{
    // Kept for the next open, which then answers with it whatever is requested; format_ does not
    // change until then.
    if (next) obtains_ = next;
    if (callback_) lost_ = true;
    started_ = false;
}

bool ManualOutput::isOpen() const { return callback_ != nullptr; }

void ManualOutput::pull(float* out, std::size_t frames)
{
    // started_ implies a callback, as start checks for one and close clears both.
    if (started_)
        callback_->renderFrames(out, frames);
    else
        std::fill_n(out, frames * static_cast<std::size_t>(format_.channels), 0.0f);
}

}  // namespace engine
