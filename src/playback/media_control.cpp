#include "playback/media_control.h"

#include "automation/variant.h"
#include "forms/control_site.h"

namespace {
constexpr automation::DispId kFileName = 14;
constexpr automation::DispId kLength = 15;
constexpr automation::DispId kPosition = 20;
constexpr automation::DispId kPositionText = 21;
constexpr automation::DispId kMode = 22;
constexpr automation::DispId kCommand = 23;
constexpr automation::DispId kVolume = 24;
constexpr automation::DispId kPrepareFileName = 40;
}  // namespace

void MediaControl::prepareFileName(const std::string& fullPath)
{
    control_.put(kPrepareFileName, automation::Variant(fullPath));
}

void MediaControl::setFileName(const std::string& fullPath) { control_.put(kFileName, automation::Variant(fullPath)); }

std::string MediaControl::fileName() { return automation::toText(control_.get(kFileName)); }

std::int32_t MediaControl::length() { return automation::toInt32(control_.get(kLength)); }

std::int32_t MediaControl::position() { return automation::toInt32(control_.get(kPosition)); }

double MediaControl::positionText()
{
    return automation::toDouble(automation::Variant(automation::toText(control_.get(kPositionText))));
}

void MediaControl::setToolTipText(const std::string& text)
{
    control_.put(forms::kToolTipTextId, automation::Variant(text));
}

MediaControl::Mode MediaControl::mode() { return Mode{automation::toInt32(control_.get(kMode))}; }

void MediaControl::play() { control_.put(kCommand, automation::Variant("Play")); }

void MediaControl::pause() { control_.put(kCommand, automation::Variant("Pause")); }

void MediaControl::stop() { control_.put(kCommand, automation::Variant("Stop")); }

void MediaControl::seek(std::int32_t ms) { control_.put(kPosition, automation::Variant(ms)); }

double MediaControl::volume() { return automation::toDouble(control_.get(kVolume)); }

void MediaControl::setVolume(double gain) { control_.put(kVolume, automation::Variant(gain)); }
