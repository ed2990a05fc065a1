/*
 * Builds MIDI files as byte vectors, from single events up to whole files. A track appends each
 * event's delta time, status and data to its own bytes as the calls come, so the order of calls is
 * the order of events. The chunk functions then wrap finished bytes in an id and a length, working
 * from the inside out. Values are cut to the width of their field and not range-checked, and an
 * end-of-track event is written only where the test asks for one.
 */
#include "midi_builder.h"

namespace testsupport {

Bytes vlq(std::uint32_t value)
{
    // The lowest seven bits come last, without the high bit that marks a following byte; higher
    // groups go in front with it. 200 gives 0x81 0x48, and 0 still gives one byte.
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

MidiTrack& MidiTrack::runningStatus(bool on)
{
    // The last status is kept while this is off too, so the first message after switching on can
    // already leave its status out.
    running_ = on;
    return *this;
}

MidiTrack& MidiTrack::channelMessage(std::uint32_t delta, std::uint8_t status, std::initializer_list<std::uint8_t> data)
{
    // Appended in place: tests build tracks of millions of events.
    const Bytes time = vlq(delta);
    bytes_.insert(bytes_.end(), time.begin(), time.end());
    // The initial 0 equals no channel status, so a track's first message writes its own. A
    // note-off (0x80) after a note-on (0x90) writes one too; a note-on with velocity 0 does not.
    if (!running_ || status != lastStatus_) bytes_.push_back(status);
    lastStatus_ = status;
    bytes_.insert(bytes_.end(), data);
    return *this;
}

MidiTrack& MidiTrack::noteOn(std::uint32_t delta, int channel, int key, int velocity)
{
    return channelMessage(delta, static_cast<std::uint8_t>(0x90 | channel),
                          {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
}

MidiTrack& MidiTrack::noteOff(std::uint32_t delta, int channel, int key, int velocity)
{
    return channelMessage(delta, static_cast<std::uint8_t>(0x80 | channel),
                          {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
}

MidiTrack& MidiTrack::controller(std::uint32_t delta, int channel, int number, int value)
{
    return channelMessage(delta, static_cast<std::uint8_t>(0xB0 | channel),
                          {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value)});
}

MidiTrack& MidiTrack::programChange(std::uint32_t delta, int channel, int program)
{
    return channelMessage(delta, static_cast<std::uint8_t>(0xC0 | channel), {static_cast<std::uint8_t>(program)});
}

MidiTrack& MidiTrack::pitchBend(std::uint32_t delta, int channel, int value)
{
    // The low seven bits go first: the centre, 8192, becomes 0x00 0x40.
    return channelMessage(delta, static_cast<std::uint8_t>(0xE0 | channel),
                          {static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7)});
}

MidiTrack& MidiTrack::meta(std::uint32_t delta, int type, const Bytes& data)
{
    bytes_ = bytes_ + vlq(delta) + Bytes{0xFF, static_cast<std::uint8_t>(type)} +
             vlq(static_cast<std::uint32_t>(data.size())) + data;
    return *this;
}

MidiTrack& MidiTrack::tempo(std::uint32_t delta, std::uint32_t us)
{
    // Three bytes, highest first: 500000 becomes 0x07 0xA1 0x20. Bits above the 24th are lost.
    return meta(
        delta, 0x51,
        {static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
}

MidiTrack& MidiTrack::sysex(std::uint32_t delta, const Bytes& data)
{
    bytes_ = bytes_ + vlq(delta) + Bytes{0xF0} + vlq(static_cast<std::uint32_t>(data.size())) + data;
    // A sysex event ends running status, so the next channel message must write its status byte.
    lastStatus_ = 0;
    return *this;
}

MidiTrack& MidiTrack::endOfTrack(std::uint32_t delta) { return meta(delta, 0x2F, {}); }

MidiTrack& MidiTrack::raw(const Bytes& bytes)
{
    bytes_ = bytes_ + bytes;
    return *this;
}

std::uint16_t smpteDivision(int framesPerSecond, int ticksPerFrame)
{
    // The high byte is the negative frame rate in two's complement, which sets the top bit that
    // tells SMPTE time from ticks per quarter: 25 and 40 give 0xE728.
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(-framesPerSecond) << 8) | ticksPerFrame);
}

static Bytes be(std::uint32_t value, int count)
{
    Bytes out;
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes chunk(const std::string& id, const Bytes& data)
{
    return Bytes(id.begin(), id.end()) + be(static_cast<std::uint32_t>(data.size()), 4) + data;
}

Bytes midiHeader(int format, int trackCount, std::uint16_t division)
{
    return chunk("MThd", be(static_cast<std::uint32_t>(format), 2) + be(static_cast<std::uint32_t>(trackCount), 2) +
                             be(division, 2));
}

Bytes midiFile(int format, std::uint16_t division, const std::vector<MidiTrack>& tracks)
{
    Bytes file = midiHeader(format, static_cast<int>(tracks.size()), division);
    for (const auto& t : tracks) file = file + chunk("MTrk", t.events());
    return file;
}

Bytes riffChunk(const std::string& id, const Bytes& data)
{
    const auto size = static_cast<std::uint32_t>(data.size());
    Bytes out = Bytes(id.begin(), id.end()) +
                Bytes{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)} +
                data;
    // The pad byte is not counted in the size: five data bytes state 5 but take up 14 with the
    // header.
    if (size & 1) out.push_back(0);
    return out;
}

Bytes rmid(const Bytes& smf, const std::vector<Bytes>& chunksBefore)
{
    // The form type is part of the RIFF chunk's data, so the outer size covers it. The chunks
    // before must come complete with their own headers and padding.
    Bytes body{'R', 'M', 'I', 'D'};
    for (const auto& c : chunksBefore) body = body + c;
    body = body + riffChunk("data", smf);
    return riffChunk("RIFF", body);
}

}  // namespace testsupport
