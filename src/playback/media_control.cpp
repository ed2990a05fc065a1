/*
 * Turns each call into one read or write of a property on the control, the value wrapped in a
 * Variant or converted from one. Nothing is cached, so two reads in a row may differ. Play, pause
 * and stop are values written to one Command property, and seek writes the same Position that
 * position() reads.
 */
#include "playback/media_control.h"

#include "automation/variant.h"
#include "forms/control_site.h"

namespace dispid = mci::dispid;

void MediaControl::prepareFileName(const std::string& fullPath)
{
    control_.put(dispid::PrepareFileName, automation::Variant(fullPath));
}

void MediaControl::setFileName(const std::string& fullPath)
{
    control_.put(dispid::FileName, automation::Variant(fullPath));
}

std::string MediaControl::fileName() { return automation::toText(control_.get(dispid::FileName)); }

std::int32_t MediaControl::length() { return automation::toInt32(control_.get(dispid::Length)); }

std::int32_t MediaControl::position() { return automation::toInt32(control_.get(dispid::Position)); }

double MediaControl::positionText()
{
    return automation::toDouble(automation::Variant(automation::toText(control_.get(dispid::PositionText))));
}

void MediaControl::setToolTipText(const std::string& text)
{
    control_.put(forms::kToolTipTextId, automation::Variant(text));
}

mci::Mode MediaControl::mode() { return mci::Mode{automation::toInt32(control_.get(dispid::Mode))}; }

void MediaControl::play() { control_.put(dispid::Command, automation::Variant(mci::kPlay)); }

void MediaControl::pause() { control_.put(dispid::Command, automation::Variant(mci::kPause)); }

void MediaControl::stop() { control_.put(dispid::Command, automation::Variant(mci::kStop)); }

void MediaControl::seek(std::int32_t ms) { control_.put(dispid::Position, automation::Variant(ms)); }

double MediaControl::volume() { return automation::toDouble(control_.get(dispid::Volume)); }

void MediaControl::setVolume(double gain) { control_.put(dispid::Volume, automation::Variant(gain)); }
