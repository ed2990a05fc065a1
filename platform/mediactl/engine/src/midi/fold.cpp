#include "fold.h"

namespace engine::midi {
namespace {

constexpr std::size_t kKeys = 16 * 128;

// Controllers that other events read, or whose order against notes matters.
bool orderMatters(std::uint8_t controller)
{
    switch (controller) {
    case 0:  // bank select, read by program changes
    case 32:
    case 6:  // data entry, and the RPN and NRPN it writes to
    case 38:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
    case 64:  // sustain, portamento, sostenuto, soft pedal, legato: read by notes
    case 65:
    case 66:
    case 67:
    case 68:
    case 84: return true;
    default: return controller >= 120;  // the channel mode messages
    }
}

}  // namespace

bool isNoteOn(std::uint8_t status, std::uint8_t data2) { return (status & 0xF0) == 0x90 && data2 > 0; }

bool isNoteOff(std::uint8_t status, std::uint8_t data2)
{
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
}

std::optional<std::size_t> stateSlot(std::uint8_t status, std::uint8_t data1)
{
    const std::size_t channel = status & 0x0F;
    const std::size_t base = channel * (128 + 128 + 2);
    switch (status & 0xF0) {
    case 0xA0: return base + data1;  // key pressure, per key
    case 0xB0:
        if (orderMatters(data1)) return std::nullopt;
        return base + 128 + data1;
    case 0xD0: return base + 256;  // channel pressure
    case 0xE0: return base + 257;  // pitch bend
    default: return std::nullopt;
    }
}

InstantFolder::InstantFolder() : nextNote_(kKeys), channelBarriers_(16, 0), laterState_(kStateSlots, 0) {}

bool InstantFolder::seenBefore(std::vector<std::uint32_t>& table, std::size_t slot)
{
    const bool seen = table[slot] == instant_;
    table[slot] = instant_;
    return seen;
}

bool InstantFolder::keeps(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::size_t& notesOn)
{
    if (status >= 0xF0) {
        ++sysexes_;
        return true;
    }
    const std::size_t channel = status & 0x0Fu;
    const std::size_t key = channel * 128 + data1;
    NextNote& next = nextNote_[key];
    if (isNoteOn(status, data2)) {
        if (++notesOn > kMaxNotesAtOnce) return false;
        next = {instant_, false, 0};
        return true;
    }
    if (isNoteOff(status, data2)) {
        const bool endedLater = next.instant == instant_ && next.off && next.barriers == barriers(channel);
        if (!endedLater) next = {instant_, true, barriers(channel)};
        return !endedLater;
    }
    const std::optional<std::size_t> slot = stateSlot(status, data1);
    if (!slot && (status & 0xF0) == 0xB0) ++channelBarriers_[channel];  // a controller whose order matters
    return !slot || !seenBefore(laterState_, *slot);
}

}  // namespace engine::midi
